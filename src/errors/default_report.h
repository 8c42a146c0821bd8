// The default error report: the handler that every run-time failure reaches.
// Settles four cases silently, shows the others in the alert box and acts on
// the operator's choice; Quit writes the message and the calling chain to
// standard error and ends the run with exit code 1.
#pragma once

#include "console/screen.h"
#include "errors/alert.h"
#include "errors/error_record.h"
#include "run/run_control.h"
#include "run/value.h"
#include "tables/tables.h"

namespace kov {

class DefaultReport {
 public:
  DefaultReport(Alert& alert, Tables& tables, Screen& screen, RunControl& control);

  // true: retry; false: default; the number 0: a substitute value. After
  // Quit (or a cancel while the box waits) the quit is pending and the value
  // returned does not matter.
  Value operator()(ErrorRecord& record);

 private:
  Alert& alert_;
  Tables& tables_;
  Screen& screen_;
  RunControl& control_;
};

}  // namespace kov
