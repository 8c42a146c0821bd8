// The settings in force for a whole run. They are constants of the run: set
// at start and never changed afterwards; nothing is read from outside.
#pragma once

#include <string>
#include <vector>

namespace kov {

struct Settings {
  bool exact_compare = false;            // text "=" uses the prefix rule
  bool exclusive_open = true;            // tables are opened for exclusive use
  std::string default_directory;         // empty: the working directory
  std::vector<std::string> search_path;  // empty: no further directories
  bool deleted_filter = false;           // deleted records are read like others
  bool default_extension = true;         // "s_ss" opens "s_ss.dbf"
  bool hard_commit = true;               // commits also flush to the device
  std::string output_device = "SCREEN";
  bool console_output = true;            // prompts and key echoes are shown
  std::string colour = "W/N,N/W,N/N,N/N,N/W";
  bool cancel_enabled = true;            // Alt+C and Ctrl+Break cancel the run
  bool copy_to_file = false;
  int typeahead = 50;                    // size of the type-ahead ring
  bool debugging = false;
  std::string log_name = "pq_out.log";   // internal-error log, appended on fatal errors
  std::string log_info;                  // extra "Info:" line of that log; empty
};

}  // namespace kov
