// The table layer with everything it needs, for tests: the real file system
// behind the fault-injecting one, the raise protocol with a handler that
// records every raised record and answers from a script, and a temporary
// directory for the tables.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/error_system.h"
#include "base/run_control.h"
#include "base/settings.h"
#include "console/screen.h"
#include "errors/fatal.h"
#include "platform/clock.h"
#include "support/dbf_builder.h"
#include "support/fault_file_system.h"
#include "support/scripted_console.h"
#include "tables/tables.h"

namespace kov::test {

enum class Reply { Retry, Default, Quit };

// A copy of a raised record as it was when the handler saw it.
struct Raised {
  std::string subsystem;
  int gencode = 0;
  int subcode = 0;
  std::string description;
  std::string filename;
  std::string operation;
  int oscode = 0;
  unsigned severity = 0;
  unsigned permissions = 0;
  unsigned tries = 0;
};

class TablesHarness {
 public:
  // Over the real file system, or over `under`: a layer the test keeps (a
  // recording one, say) to see what the tables did once they are gone.
  explicit TablesHarness(FileSystem* under = nullptr)
      : real_(under ? nullptr : make_system_file_system()),
        fs(under ? *under : *real_),
        console_(clock_),
        screen_(console_, clock_, control, settings.screen),
        fatal_(screen_, clock_, fs, control, settings.log, "koviltra"),
        errors(control, fatal_),
        tables(fs, errors, control, settings.tables) {
    errors.install([this](ErrorRecord& r) -> Value {
      raised.push_back(Raised{r.subsystem, r.gencode(), r.subcode, r.description, r.filename,
                              r.operation, r.oscode, r.severity, r.permissions(), r.tries});
      if (on_raise) on_raise(r);
      Reply reply;
      if (!answers.empty()) {
        reply = answers.front();
        answers.pop_front();
      } else {
        // Unscripted: default where allowed, else the run ends.
        reply = r.can_default() ? Reply::Default : Reply::Quit;
      }
      if (reply == Reply::Quit) {
        control.request_quit();
        return false;
      }
      return reply == Reply::Retry;
    });
  }

  std::string file(std::string_view name) const { return dir.file(name); }

  TempDir dir;
  RunControl control;
  Settings settings;

 private:
  std::unique_ptr<FileSystem> real_;

 public:
  FaultFileSystem fs;

 private:
  ScriptedClock clock_;
  ScriptedConsole console_;
  Screen screen_;
  FatalReporter fatal_;

 public:
  ErrorSystem errors;
  Tables tables;
  std::vector<Raised> raised;
  std::deque<Reply> answers;
  std::function<void(ErrorRecord&)> on_raise;
};

}  // namespace kov::test
