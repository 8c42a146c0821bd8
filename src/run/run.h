// One run of the program: owns the console (screen and keyboard), the work
// areas, the variables, the error handler and the call levels. Everything
// outside the process reaches it through the three platform interfaces, so a
// test can execute a whole run in-process on scripted ones.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "base/error_system.h"
#include "base/run_control.h"
#include "base/settings.h"
#include "base/value.h"
#include "console/alert.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "errors/default_report.h"
#include "errors/fatal.h"
#include "platform/clock.h"
#include "platform/console_platform.h"
#include "platform/file_system.h"
#include "tables/tables.h"

namespace kov {

struct RunEnvironment {
  ConsolePlatform& console;
  Clock& clock;
  FileSystem& files;
  std::vector<std::string> args;  // process arguments without the program name
  std::string program_path;       // full path of the program file, for the log
};

class Run {
 public:
  explicit Run(RunEnvironment env);

  // Start-up, the procedure and the end steps; returns the exit code.
  int execute();

  const Settings& settings() const { return settings_; }
  RunControl& control() { return control_; }
  Screen& screen() { return screen_; }
  Keyboard& keyboard() { return keyboard_; }
  ErrorSystem& errors() { return errors_; }
  Tables& tables() { return tables_; }
  FatalReporter& fatal() { return fatal_; }

  // Memory variables: created by their first assignment, released at the end.
  void assign_variable(const std::string& name, Value value);
  const Value* find_variable(const std::string& name) const;
  void release_variables() { variables_.clear(); }

  // The reset of the run's environment: every table closed, every variable
  // released, copy-to-file output off. In a fresh run none holds anything.
  void reset_environment();

 private:
  void start_up();
  void end_steps();
  void give_back_console();

  RunEnvironment env_;
  Settings settings_;
  RunControl control_;
  Screen screen_;
  Keyboard keyboard_;
  FatalReporter fatal_;
  ErrorSystem errors_;
  Tables tables_;
  Alert alert_;
  DefaultReport report_;
  std::map<std::string, Value> variables_;
};

}  // namespace kov
