#include "run/run.h"

#include <new>
#include <utility>

#include "run/koviltra.h"

namespace kov {

Run::Run(RunEnvironment env)
    : env_(std::move(env)),
      screen_(env_.console, env_.clock, control_, settings_.screen),
      keyboard_(env_.console, screen_, env_.clock, control_, settings_.keyboard),
      fatal_(screen_, env_.clock, env_.files, control_, settings_.log, env_.program_path),
      errors_(control_, fatal_),
      tables_(env_.files, errors_, control_, settings_.tables),
      alert_(screen_, keyboard_, env_.args),
      report_(alert_, screen_, control_) {}

int Run::execute() {
  try {
    try {
      start_up();
      koviltra(*this);
    } catch (const RunQuit&) {
      // A notice, a cancel key or the error report's Quit: the procedure is
      // abandoned and the end steps follow.
    }
    end_steps();
    return control_.exit_code();
  } catch (const UnrecoverableExit&) {
    // The report is written; the console is given back and nothing else
    // happens: no table is closed or committed.
    give_back_console();
    return 1;
  } catch (const std::bad_alloc&) {
    try {
      fatal_.fail(fatal_code::kOutOfMemory, "Out of memory");
    } catch (const UnrecoverableExit&) {
    } catch (const std::bad_alloc&) {
    }
    give_back_console();
    return 1;
  }
}

void Run::start_up() {
  // The settings are the constants of Settings, in force from construction.
  switch (screen_.start()) {
    case ConsoleOpen::Ok: break;
    case ConsoleOpen::NoConsole: fatal_.fail(fatal_code::kNoConsole, "Can't allocate console");
    case ConsoleOpen::NoOutput:
      fatal_.fail(fatal_code::kNoConsole, "Can't allocate console (output)");
    case ConsoleOpen::NoInput:
      fatal_.fail(fatal_code::kNoConsole, "Can't allocate console (input)");
  }
  keyboard_.startup_read();
  // A cancel key found by that first read cancels the run before its first
  // statement.
  control_.check_quit();
  errors_.install([this](ErrorRecord& record) { return report_(record); });
  // No key has an action bound to it: F1 is an ordinary key at a key wait.
}

void Run::end_steps() {
  try {
    tables_.close_all();
  } catch (const RunQuit&) {
    // A table that could not be written at its close was reported and the
    // operator chose Quit; the remaining steps still run.
  }
  release_variables();
  give_back_console();
}

void Run::give_back_console() {
  if (screen_.started()) screen_.release();
}

void Run::reset_environment() {
  tables_.close_all();
  release_variables();
  // Copy-to-file output has no other state than off in this runtime.
}

void Run::assign_variable(const std::string& name, Value value) {
  variables_.insert_or_assign(name, std::move(value));
}

const Value* Run::find_variable(const std::string& name) const {
  const auto it = variables_.find(name);
  return it == variables_.end() ? nullptr : &it->second;
}

}  // namespace kov
