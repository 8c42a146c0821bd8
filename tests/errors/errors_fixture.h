// The pieces a raise needs, wired on the scripted console: a screen (whose
// error output lands in the scripted standard error), a file system that
// keeps the appended internal-error log in memory, the unrecoverable report
// and the raise protocol.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/error_system.h"
#include "base/run_control.h"
#include "base/settings.h"
#include "console/screen.h"
#include "errors/fatal.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "support/scripted_console.h"

namespace kov::testing_errors {

// Only the log append is used by these tests; every other call finds nothing.
class LogFileSystem : public FileSystem {
 public:
  enum class Mode { Ok, Refuse, Throw };

  bool present(const std::string&) override { return false; }
  bool is_file(const std::string&) override { return false; }
  Status open(const std::string&, FileAccess, FileShare, std::unique_ptr<File>& out) override {
    out.reset();
    return Status::error(os_error::kFileNotFound);
  }
  Status append(const std::string& name, std::string_view bytes) override {
    ++append_calls;
    if (mode == Mode::Refuse) return Status::error(os_error::kSharingViolation);
    if (mode == Mode::Throw) throw std::runtime_error("disk gone");
    files[name] += bytes;
    return Status::success();
  }

  Mode mode = Mode::Ok;
  int append_calls = 0;
  std::map<std::string, std::string> files;
};

inline constexpr const char* kProgramPath = "/opt/nuv/koviltra";

class ErrorsFixture : public ::testing::Test {
 protected:
  ErrorsFixture() {
    clock.set_local_time(LocalTime{2026, 3, 7, 9, 5, 2});
    EXPECT_EQ(screen.start(), ConsoleOpen::Ok);
  }
  ~ErrorsFixture() override {
    if (screen.started()) screen.release();
  }

  const std::string& stderr_bytes() const { return console.stderr_bytes(); }
  std::string log() { return fs.files[settings.log.log_name]; }

  // Raises and returns the code of the unrecoverable exit it ends in; fails
  // the test when the raise returns or ends another way.
  template <typename F>
  unsigned fatal_code_of(F&& f) {
    try {
      f();
    } catch (const UnrecoverableExit& e) {
      return e.code;
    }
    ADD_FAILURE() << "no unrecoverable exit";
    return 0;
  }

  ScriptedClock clock;
  ScriptedConsole console{clock, 25, 80};
  Settings settings;
  RunControl control;
  Screen screen{console, clock, control, settings.screen};
  LogFileSystem fs;
  FatalReporter fatal{screen, clock, fs, control, settings.log, kProgramPath};
  ErrorSystem errors{control, fatal};
};

}  // namespace kov::testing_errors
