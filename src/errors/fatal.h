// The unrecoverable-error report: the internal-error log, the heading and
// trace on standard error, the console restored, exit code 1. Used when the
// raise protocol itself breaks down (9001 to 9003), when no console can be had
// (10001) and for the program's own fatal conditions.
#pragma once

#include <string>
#include <string_view>

#include "console/clock.h"
#include "console/screen.h"
#include "run/run_control.h"
#include "run/settings.h"
#include "tables/file_system.h"

namespace kov {

namespace fatal_code {
inline constexpr unsigned kRecoveryFailure = 9001;  // "Error recovery failure"
inline constexpr unsigned kNoHandler = 9002;        // "No ERRORBLOCK() for error"
inline constexpr unsigned kTooDeep = 9003;          // "Too many recursive error handler calls"
inline constexpr unsigned kNoConsole = 10001;       // "Can't allocate console" and variants
inline constexpr unsigned kOutOfMemory = 9010;      // the program's own: memory exhausted
}  // namespace fatal_code

// Thrown once the report has been written; the run frame restores the console
// and ends the process with exit code 1, skipping every other end step.
struct UnrecoverableExit {
  unsigned code = 0;
};

class FatalReporter {
 public:
  FatalReporter(Screen& screen, Clock& clock, FileSystem& fs, RunControl& control,
                const Settings& settings, std::string program_path);

  // Writes the report (log and standard error) and throws UnrecoverableExit.
  [[noreturn]] void fail(unsigned code, std::string_view text);

 private:
  Screen& screen_;
  Clock& clock_;
  FileSystem& fs_;
  RunControl& control_;
  const Settings& settings_;
  std::string program_path_;
};

}  // namespace kov
