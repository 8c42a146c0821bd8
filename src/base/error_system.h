// The raise protocol between a failing operation and the error handler in
// force.
#pragma once

#include <functional>

#include "base/error_record.h"
#include "base/fatal_sink.h"
#include "base/run_control.h"
#include "base/value.h"

namespace kov {

// What a raising operation is told to do. The third answer, break (the run
// is ending), is not returned: the raise throws RunQuit, which unwinds the
// operation (files it opened are released by their destructors, nothing is
// written) up to the run frame's end steps.
enum class Answer { Retry, Default };

using ErrorHandler = std::function<Value(ErrorRecord&)>;

class ErrorSystem {
 public:
  static constexpr int kMaxDepth = 8;

  ErrorSystem(RunControl& control, FatalSink& fatal);

  // Installs a handler and returns the one in force before.
  ErrorHandler install(ErrorHandler handler);

  // Raises the record to the handler: Retry or Default, validated against
  // the record's permissions (9001 otherwise); throws RunQuit when the run is
  // ending. 9002 without a handler, 9003 when eight raises are in progress.
  Answer raise(ErrorRecord& record);
  // Raises for a replacement value; the record gets the substitution
  // permission and OS code 0. Throws RunQuit when the run is ending; 9001 when the handler
  // took the substitution permission away.
  Value raise_for_value(ErrorRecord& record);

  int depth() const { return depth_; }
  int last_oscode() const { return last_oscode_; }

 private:
  // Steps shared by both raises: the two fatal checks, counting in, the
  // remembered OS code, TRIES, the handler call and counting out.
  Value call_handler(ErrorRecord& record);

  RunControl& control_;
  FatalSink& fatal_;
  ErrorHandler handler_;
  int depth_ = 0;
  int last_oscode_ = 0;
};

}  // namespace kov
