// The unrecoverable-error report: the internal-error log, the heading and
// trace on standard error, the console restored, exit code 1. Used when the
// raise protocol itself breaks down (9001 to 9003), when no console can be had
// (10001) and for the program's own fatal conditions.
#pragma once

#include <string>
#include <string_view>

#include "base/fatal_sink.h"
#include "base/run_control.h"
#include "base/settings.h"
#include "console/screen.h"
#include "platform/clock.h"
#include "platform/file_system.h"

namespace kov {

class FatalReporter final : public FatalSink {
 public:
  FatalReporter(Screen& screen, Clock& clock, FileSystem& fs, RunControl& control,
                const LogSettings& settings, std::string program_path);

  // fail() writes the report to standard error and the internal-error log,
  // then throws UnrecoverableExit.

 protected:
  void report(unsigned code, std::string_view text) override;

 private:
  Screen& screen_;
  Clock& clock_;
  FileSystem& fs_;
  RunControl& control_;
  const LogSettings& settings_;
  std::string program_path_;
};

}  // namespace kov
