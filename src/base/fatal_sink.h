// Where an unrecoverable error goes: the raise protocol calls the sink when
// it breaks down itself, and the run wires in the report that writes the
// internal-error log and standard error. Knowing only this interface keeps
// the raise protocol, and the driver that raises, free of the screen and the
// file system.
#pragma once

#include <string_view>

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

class FatalSink {
 public:
  virtual ~FatalSink() = default;
  // Reports the error, then throws UnrecoverableExit.
  [[noreturn]] void fail(unsigned code, std::string_view text) {
    report(code, text);
    throw UnrecoverableExit{code};
  }

 protected:
  // Writes the report wherever the sink writes it.
  virtual void report(unsigned code, std::string_view text) = 0;
};

}  // namespace kov
