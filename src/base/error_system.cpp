#include "base/error_system.h"

#include <utility>

namespace kov {

namespace {

// Counts one raise in for the lifetime of the handler call, and out again
// however the call ends (a quit or an unrecoverable exit passing through).
class DepthGuard {
 public:
  explicit DepthGuard(int& depth) : depth_(depth) { ++depth_; }
  ~DepthGuard() { --depth_; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;

 private:
  int& depth_;
};

}  // namespace

ErrorSystem::ErrorSystem(RunControl& control, FatalSink& fatal)
    : control_(control), fatal_(fatal) {}

ErrorHandler ErrorSystem::install(ErrorHandler handler) {
  return std::exchange(handler_, std::move(handler));
}

Value ErrorSystem::call_handler(ErrorRecord& record) {
  if (!handler_) fatal_.fail(fatal_code::kNoHandler, "No ERRORBLOCK() for error");
  if (depth_ >= kMaxDepth) {
    fatal_.fail(fatal_code::kTooDeep, "Too many recursive error handler calls");
  }
  DepthGuard guard(depth_);
  last_oscode_ = record.oscode;
  if (record.can_retry()) record.tries = static_cast<std::uint16_t>(record.tries + 1u);
  // A copy, so that a handler which installs another one while it runs does
  // not destroy itself under its own feet.
  ErrorHandler handler = handler_;
  return handler(record);
}

Answer ErrorSystem::raise(ErrorRecord& record) {
  Value result = call_handler(record);
  // The run was asked to end while the handler ran (Quit in the report, or a
  // cancel key): break, whatever the handler said.
  control_.check_quit();
  if (is_logical(result) && !record.can_substitute()) {
    if (std::get<bool>(result)) {
      if (record.can_retry()) return Answer::Retry;
    } else {
      if (record.can_default()) return Answer::Default;
    }
  }
  fatal_.fail(fatal_code::kRecoveryFailure, "Error recovery failure");
}

Value ErrorSystem::raise_for_value(ErrorRecord& record) {
  // A value failure is never an operating-system failure.
  record.set_permissions(record.permissions() | permission::kSubstitute);
  record.oscode = 0;
  Value result = call_handler(record);
  control_.check_quit();
  // The handler may have taken the permission away; then no value fits.
  if (!record.can_substitute()) {
    fatal_.fail(fatal_code::kRecoveryFailure, "Error recovery failure");
  }
  return result;
}

}  // namespace kov
