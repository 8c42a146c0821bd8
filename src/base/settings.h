// The settings in force for a whole run. They are constants of the run: set
// at start and never changed afterwards; nothing is read from outside. Each
// layer receives only the group it reads.
#pragma once

#include <string>
#include <vector>

namespace kov {

// What the screen reads.
struct ScreenSettings {
  std::string colour = "W/N,N/W,N/N,N/N,N/W";
  bool console_output = true;  // prompts and key echoes are shown
};

// What the keyboard and the key wait read.
struct KeyboardSettings {
  bool cancel_enabled = true;  // Alt+C and Ctrl+Break cancel the run
  int typeahead = 50;          // size of the type-ahead ring
};

// What the table driver reads.
struct TableSettings {
  bool exclusive_open = true;            // tables are opened for exclusive use
  std::string default_directory;         // empty: the working directory
  std::vector<std::string> search_path;  // empty: no further directories
  bool default_extension = true;         // "s_ss" opens "s_ss.dbf"
  bool hard_commit = true;               // commits also flush to the device
};

// What the unrecoverable-error report reads.
struct LogSettings {
  std::string log_name = "pq_out.log";  // internal-error log, appended on fatal errors
  std::string log_info;                 // extra "Info:" line of that log; empty
};

// Text "=" compares by the prefix rule (exact comparison off), deleted
// records are read like others and output goes to the screen only: the
// runtime has no other mode for these, so they are no settings.
struct Settings {
  ScreenSettings screen;
  KeyboardSettings keyboard;
  TableSettings tables;
  LogSettings log;
};

}  // namespace kov
