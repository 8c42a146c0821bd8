// The run's control state shared by every subsystem: the pending quit, the
// exit code, the network-error flag and the active call levels that every
// trace prints.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kov {

// Thrown to abandon the run at once (notice block, cancel key, the error
// report's Quit). Deliberately not a std::exception so that nothing catches it
// by accident; the run frame catches it and runs the end steps.
struct RunQuit {};

// One active call level: a procedure or built-in operation, the source line it
// is executing (0 where there is none) and its module (empty when unknown).
struct CallLevel {
  std::string name;
  std::uint16_t line = 0;
  std::string module;
};

class RunControl {
 public:
  // Quit: once requested it stays pending until the process ends.
  bool quit_pending() const { return quit_pending_; }
  void request_quit() { quit_pending_ = true; }
  // Requests the quit and unwinds the run at once.
  [[noreturn]] void quit() {
    quit_pending_ = true;
    throw RunQuit{};
  }
  // Unwinds when a quit is pending; a no-op otherwise.
  void check_quit() const {
    if (quit_pending_) throw RunQuit{};
  }

  int exit_code() const { return exit_code_; }
  void set_exit_code(int code) { exit_code_ = code; }

  // One flag for the process: every table open clears it, the error report
  // sets it when it settles a sharing conflict silently.
  bool network_error() const { return network_error_; }
  void set_network_error(bool value) { network_error_ = value; }

  // Call levels, outermost first. Use CallScope to enter one.
  const std::vector<CallLevel>& levels() const { return levels_; }
  // Sets the line of the innermost level (the statement being executed).
  void set_line(std::uint16_t line) {
    if (!levels_.empty()) levels_.back().line = line;
  }

 private:
  friend class CallScope;
  bool quit_pending_ = false;
  int exit_code_ = 0;
  bool network_error_ = false;
  std::vector<CallLevel> levels_;
};

// Enters a call level for the lifetime of the scope (also when unwinding).
class CallScope {
 public:
  CallScope(RunControl& control, std::string name, std::string module = {}, std::uint16_t line = 0)
      : control_(control) {
    control_.levels_.push_back(CallLevel{std::move(name), line, std::move(module)});
  }
  ~CallScope() { control_.levels_.pop_back(); }
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;

 private:
  RunControl& control_;
};

}  // namespace kov
