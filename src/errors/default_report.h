// The default error report: the handler that every run-time failure reaches.
// Settles four cases silently, shows the others in the alert box and acts on
// the operator's choice; Quit writes the message and the calling chain to
// standard error and ends the run with exit code 1.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error_record.h"
#include "base/run_control.h"
#include "base/value.h"
#include "console/alert.h"
#include "console/screen.h"

namespace kov {

// Shows a message with a list of options and returns the choice the way
// Alert::show does: the 1-based option, 0 for Esc, nullopt when suppressed.
using AlertPrompt =
    std::function<std::optional<int>(std::string_view, const std::vector<std::string>&)>;

class DefaultReport {
 public:
  DefaultReport(Alert& alert, Screen& screen, RunControl& control);
  // Asks through any prompt instead of the alert box (scripted answers).
  DefaultReport(AlertPrompt prompt, Screen& screen, RunControl& control);

  // true: retry; false: default; the number 0: a substitute value. After
  // Quit (or a cancel while the box waits) the quit is pending and the value
  // returned does not matter.
  Value operator()(ErrorRecord& record);

  // The message of a record: severity word, subsystem, "/" and subcode, two
  // blanks and the description, then ": " and the file name or operation.
  static std::string message(const ErrorRecord& record);
  // "(DOS Error n)" when the record carries an OS code, empty otherwise.
  static std::string os_suffix(const ErrorRecord& record);
  // "Quit", then "Retry" and "Default" as the record permits.
  static std::vector<std::string> options(const ErrorRecord& record);

 private:
  void quit(const std::string& message, const std::string& suffix);

  AlertPrompt prompt_;
  Screen& screen_;
  RunControl& control_;
};

}  // namespace kov
