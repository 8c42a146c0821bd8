// Two runs in two processes on the same tables: while one run holds a table
// (the control table during its checks, the settings table from its open to
// its end), the other's open of it fails as a sharing conflict, settled
// silently, and that run can only end through the missing name's box. The
// update is made exactly once, and a run started after the first has ended
// makes it again.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "run/koviltra_fixture.h"
#include "support/crash_file_system.h"
#include "support/scripted_run.h"

namespace kov::test {
namespace {

struct RunResult {
  int exit_code = -1;
  int settings_writes = 0;  // record writes to s_ss.dbf that went through
  std::vector<std::string> first_box;
  int boxes = 0;
  bool network_error = false;
  std::string stderr_bytes;
};

// A whole run on the tables of `dir` through the real file system; each box
// is answered Retry once, then Quit.
RunResult run_on(const std::string& dir, std::function<void(const FsEvent&)> on_event = {}) {
  RunResult out;
  auto real = make_system_file_system();
  DirectoryFileSystem shared(*real, dir);
  RecordingFileSystem recording(shared);
  recording.on_event = std::move(on_event);
  ScriptedRun r;
  r.use_files(recording);
  std::function<void()> answer = [&] {
    const std::vector<std::string> rows = inner_rows(r.console());
    if (out.boxes++ == 0) out.first_box = rows;
    r.keys({keys::ch(out.boxes == 1 ? U'r' : U'q')});
    r.on_wait(answer);
  };
  r.on_wait(answer);
  out.exit_code = r.run();
  for (const FsEvent& e : recording.events()) {
    if (e.file == "s_ss.dbf" && e.op == FsOp::Write && e.ok) ++out.settings_writes;
  }
  out.network_error = r.last_run().tables().network_error();
  out.stderr_bytes = r.stderr_bytes();
  return out;
}

// A run in a child process that stops right after a chosen file operation
// until it is let go; it reports its exit code and its writes when it ends.
class ChildRun {
 public:
  ChildRun(const std::string& dir, std::function<bool(const FsEvent&)> stop_after) {
    int stopped[2], go[2], report[2];
    if (::pipe(stopped) != 0 || ::pipe(go) != 0 || ::pipe(report) != 0) {
      throw std::runtime_error("pipe");
    }
    std::fflush(nullptr);
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
      ::close(stopped[0]);
      ::close(go[1]);
      ::close(report[0]);
      char line[64];
      {
        bool held = false;
        const RunResult result = run_on(dir, [&](const FsEvent& e) {
          if (held || !stop_after(e)) return;
          held = true;
          (void)!::write(stopped[1], "s", 1);
          char c;
          (void)!::read(go[0], &c, 1);
        });
        std::snprintf(line, sizeof line, "%d %d", result.exit_code, result.settings_writes);
      }
      // Ends without running the parent's test machinery a second time.
      (void)!::write(report[1], line, std::char_traits<char>::length(line));
      ::_exit(0);
    }
    ::close(stopped[1]);
    ::close(go[0]);
    ::close(report[1]);
    stopped_fd_ = stopped[0];
    go_fd_ = go[1];
    report_fd_ = report[0];
  }
  ~ChildRun() {
    if (go_fd_ >= 0) finish();
  }
  ChildRun(const ChildRun&) = delete;
  ChildRun& operator=(const ChildRun&) = delete;

  // Waits until the child has stopped; false when it ended without stopping.
  bool wait_stopped() {
    char c;
    return ::read(stopped_fd_, &c, 1) == 1;
  }

  // Lets the child go on and waits for its end.
  RunResult finish() {
    (void)!::write(go_fd_, "g", 1);
    ::close(go_fd_);
    go_fd_ = -1;
    char line[64] = {};
    std::size_t got = 0;
    ssize_t n;
    while ((n = ::read(report_fd_, line + got, sizeof line - 1 - got)) > 0) {
      got += static_cast<std::size_t>(n);
    }
    ::close(report_fd_);
    ::close(stopped_fd_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    RunResult r;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
      std::sscanf(line, "%d %d", &r.exit_code, &r.settings_writes);
    }
    return r;
  }

 private:
  pid_t pid_ = -1;
  int stopped_fd_ = -1, go_fd_ = -1, report_fd_ = -1;
};

TEST(ProcessExclusive, SecondRunIsShutOutWhileTheFirstHoldsATable) {
  struct Case {
    const char* name;
    std::function<bool(const FsEvent&)> stop_after;
    std::string missing;  // the name the shut-out run cannot find
    int line;
  };
  // clang-format off
  const Case cases[] = {
      {"first run holds the control table during its checks",
       [](const FsEvent& e) { return e.file == "s_ctr.dbf" && e.op == FsOp::Read && e.offset > 32; },
       "CTR_MVM", 31},
      {"first run holds the settings table, record written, not yet flushed",
       [](const FsEvent& e) { return e.file == "s_ss.dbf" && e.op == FsOp::Write; }, "SS_DPCNES",
       50},
      {"first run holds the settings table after its commit",
       [](const FsEvent& e) { return e.file == "s_ss.dbf" && e.op == FsOp::Sync; }, "SS_DPCNES", 50},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const ControlTable ctr;
    const SettingsTable ss;
    ctr.build().write(dir.file("s_ctr.dbf"));
    ss.build().write(dir.file("s_ss.dbf"));
    const std::string ctr_bytes = ctr.build().bytes();

    ChildRun first(dir.path(), c.stop_after);
    ASSERT_TRUE(first.wait_stopped());
    const RunResult second = run_on(dir.path());
    const RunResult first_result = first.finish();

    // The second run met the table in use: no box for its open, the
    // lookup's box instead, and it changed nothing.
    const std::string message = "Error BASE/1003  Variable does not exist: " + c.missing;
    EXPECT_EQ(second.first_box, (std::vector<std::string>{message, "Quit    Retry"}));
    EXPECT_EQ(second.boxes, 2);  // Retry brings the same box back
    EXPECT_EQ(second.exit_code, 1);
    EXPECT_EQ(second.stderr_bytes,
              "\r\n" + message + "\r\nCalled from KOVILTRA(" + std::to_string(c.line) + ")  ");
    EXPECT_TRUE(second.network_error);
    EXPECT_EQ(second.settings_writes, 0);
    // The first run went on as if nothing had happened: one update in all.
    EXPECT_EQ(first_result.exit_code, 0);
    EXPECT_EQ(first_result.settings_writes, 1);
    EXPECT_EQ(read_file(dir.file("s_ss.dbf")), ss.with_value("06.03").bytes());
    EXPECT_EQ(read_file(dir.file("s_ctr.dbf")), ctr_bytes);

    // Once the first has ended, the tables are free again.
    const RunResult third = run_on(dir.path());
    EXPECT_EQ(third.exit_code, 0);
    EXPECT_EQ(third.boxes, 0);
    EXPECT_EQ(third.settings_writes, 1);
    EXPECT_EQ(read_file(dir.file("s_ss.dbf")), ss.with_value("06.03").bytes());
    EXPECT_EQ(read_file(dir.file("s_ctr.dbf")), ctr_bytes);
  }
}

}  // namespace
}  // namespace kov::test
