#include "errors/fatal.h"

#include <cstdio>
#include <exception>
#include <string>
#include <utility>

namespace kov {

FatalReporter::FatalReporter(Screen& screen, Clock& clock, FileSystem& fs, RunControl& control,
                             const LogSettings& settings, std::string program_path)
    : screen_(screen),
      clock_(clock),
      fs_(fs),
      control_(control),
      settings_(settings),
      program_path_(std::move(program_path)) {}

void FatalReporter::report(unsigned code, std::string_view text) {
  std::string log;
  log += "Application Internal Error - ";
  log += program_path_;
  log += '\n';

  const LocalTime t = clock_.local_time();
  char stamp[96];
  std::snprintf(stamp, sizeof stamp, "Terminated at: %04d.%02d.%02d %02d:%02d:%02d\n", t.year,
                t.month, t.day, t.hour, t.minute, t.second);
  log += stamp;
  if (!settings_.log_info.empty()) {
    log += "Info: ";
    log += settings_.log_info;
    log += '\n';
  }

  std::string heading = "Unrecoverable error " + std::to_string(code) + ": ";
  heading += text;

  // Standard error first: the report must reach it even when the log cannot
  // be written.
  screen_.error_output("\r\n");
  screen_.error_output(heading);
  screen_.error_output("\r\n");
  log += heading;
  log += '\n';

  const auto& levels = control_.levels();
  for (auto it = levels.rbegin(); it != levels.rend(); ++it) {
    std::string line = "Called from " + it->name + "(" + std::to_string(it->line) + ")";
    if (!it->module.empty()) line += " in " + it->module;
    line += '\n';
    screen_.error_output(line);
    log += line;
  }
  log += std::string(72, '-');
  log += '\n';

  // A log that cannot be opened or written, or that is no regular file (a
  // pipe nobody reads), does not change the outcome.
  try {
    (void)fs_.append(settings_.log_name, log);
  } catch (const std::exception&) {
  }
}

}  // namespace kov
