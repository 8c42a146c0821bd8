#include "errors/default_report.h"

#include <utility>

#include "platform/file_system.h"

namespace kov {

namespace {

constexpr int kZeroDivisor = 5;
constexpr int kOpenError = 21;
constexpr int kAppendLockFailed = 40;
constexpr int kLockFailure = 41;

// A text counts as present when it holds anything but blanks, tabs, CRs and LFs.
bool has_content(std::string_view text) {
  for (char c : text) {
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return true;
  }
  return false;
}

}  // namespace

DefaultReport::DefaultReport(Alert& alert, Screen& screen, RunControl& control)
    : DefaultReport(
          [&alert](std::string_view text, const std::vector<std::string>& opts) {
            return alert.show(text, opts);
          },
          screen, control) {}

DefaultReport::DefaultReport(AlertPrompt prompt, Screen& screen, RunControl& control)
    : prompt_(std::move(prompt)), screen_(screen), control_(control) {}

std::string DefaultReport::message(const ErrorRecord& record) {
  std::string text = record.severity > 1 ? "Error " : "Warning ";
  text += record.subsystem;
  text += '/';
  text += std::to_string(record.subcode);
  text += "  ";
  text += record.description;
  if (has_content(record.filename)) {
    text += ": ";
    text += record.filename;
  } else if (has_content(record.operation)) {
    text += ": ";
    text += record.operation;
  }
  return text;
}

std::string DefaultReport::os_suffix(const ErrorRecord& record) {
  if (record.oscode == 0) return {};
  return "(DOS Error " + std::to_string(record.oscode) + ")";
}

std::vector<std::string> DefaultReport::options(const ErrorRecord& record) {
  std::vector<std::string> list{"Quit"};
  if (record.can_retry()) list.emplace_back("Retry");
  if (record.can_default()) list.emplace_back("Default");
  return list;
}

Value DefaultReport::operator()(ErrorRecord& record) {
  // Cases settled without asking, each only with its permission.
  const int gencode = record.gencode();
  if (gencode == kZeroDivisor && record.can_substitute()) return 0.0;
  if (gencode == kLockFailure && record.can_retry()) return true;
  if (gencode == kOpenError && record.oscode == os_error::kSharingViolation &&
      record.can_default()) {
    control_.set_network_error(true);
    return false;
  }
  if (gencode == kAppendLockFailed && record.can_default()) {
    control_.set_network_error(true);
    return false;
  }

  const std::string text = message(record);
  const std::string suffix = os_suffix(record);
  const std::vector<std::string> opts = options(record);
  const std::string box_text = suffix.empty() ? text : text + ";" + suffix;

  // A quit already pending when the report began (a failure while the end
  // steps close the tables after a cancel or an earlier Quit) is not a cancel
  // of this box: the operator's choice still counts.
  const bool quit_was_pending = control_.quit_pending();
  for (;;) {
    const std::optional<int> choice = prompt_(box_text, opts);
    // Cancelled while the box waited: the cancel path reports, not this one.
    if (!quit_was_pending && control_.quit_pending()) return false;
    if (!choice) break;          // box suppressed: straight to Quit
    if (*choice == 0) continue;  // Esc: ask again
    if (*choice < 1 || *choice > static_cast<int>(opts.size())) break;
    const std::string& chosen = opts[static_cast<std::size_t>(*choice - 1)];
    if (chosen == "Retry") return true;
    if (chosen == "Default") return false;
    break;  // Quit
  }
  quit(text, suffix);
  return false;
}

void DefaultReport::quit(const std::string& message_text, const std::string& suffix) {
  std::string line = message_text;
  if (!suffix.empty()) {
    line += ' ';
    line += suffix;
  }
  screen_.error_output("\r\n");
  screen_.error_output(line);
  // Innermost level first; the report adds none of its own, and there are
  // none left once the procedure has finished.
  const auto& levels = control_.levels();
  for (auto it = levels.rbegin(); it != levels.rend(); ++it) {
    screen_.error_output("\r\n");
    screen_.error_output("Called from " + it->name + "(" + std::to_string(it->line) + ")  ");
  }
  control_.set_exit_code(1);
  control_.request_quit();
}

}  // namespace kov
