// A table held by another process: its open fails quietly (the network-error
// flag is set and no box is shown) and the run meets the missing name next.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "run/koviltra_fixture.h"
#include "support/scripted_run.h"

namespace kov::test {
namespace {

// Another process holding a table exclusively, through the same file layer.
class Holder {
 public:
  explicit Holder(const std::string& path) {
    int ready[2], release[2];
    if (::pipe(ready) != 0 || ::pipe(release) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(release[1]);  // so that the parent's close is seen as the end
      auto fs = make_system_file_system();
      std::unique_ptr<File> file;
      (void)fs->open(path, FileAccess::ReadWrite, FileShare::Exclusive, file);
      const char held = file ? 'y' : 'n';
      (void)!::write(ready[1], &held, 1);
      char c;
      (void)!::read(release[0], &c, 1);
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_fd_ = release[1];
    char held = 'n';
    (void)!::read(ready[0], &held, 1);
    ::close(ready[0]);
    held_ = held == 'y';
  }
  ~Holder() {
    ::close(release_fd_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;
  bool held() const { return held_; }

 private:
  pid_t pid_ = -1;
  int release_fd_ = -1;
  bool held_ = false;
};

TEST(Koviltra, TableInUseElsewhereFailsItsOpenSilently) {
  struct Case {
    const char* table;
    const char* missing;
    int line;
  };
  for (const Case& c : {Case{"s_ctr.dbf", "CTR_MVM", 31}, Case{"s_ss.dbf", "SS_DPCNES", 50}}) {
    SCOPED_TRACE(c.table);
    ScriptedRun r;
    r.put("s_ctr.dbf", ControlTable{}.build());
    r.put("s_ss.dbf", SettingsTable{}.build());
    const std::string ss_before = r.bytes("s_ss.dbf");
    Holder holder(r.path(c.table));
    ASSERT_TRUE(holder.held());

    std::vector<std::string> first_box;
    r.on_wait([&] {
      first_box = inner_rows(r.console());
      r.keys({keys::ch('q')});
    });
    EXPECT_EQ(r.run(), 1);
    // No box for the open: the first box is the lookup's.
    EXPECT_EQ(first_box, (std::vector<std::string>{
                             std::string("Error BASE/1003  Variable does not exist: ") + c.missing,
                             "Quit    Retry"}));
    EXPECT_EQ(r.stderr_bytes(), std::string("\r\nError BASE/1003  Variable does not exist: ") +
                                    c.missing + "\r\nCalled from KOVILTRA(" +
                                    std::to_string(c.line) + ")  ");
    EXPECT_TRUE(r.last_run().tables().network_error());
    EXPECT_EQ(r.bytes("s_ss.dbf"), ss_before);
  }
}

// A control table that is a symbolic link to nothing is an entry that is
// there: the run goes on to the open, which fails as for a missing file.
TEST(Koviltra, DanglingLinkAsControlTableFailsItsOpen) {
  ScriptedRun r;
  r.put("s_ss.dbf", SettingsTable{}.build());
  const std::string ss_before = r.bytes("s_ss.dbf");
  ASSERT_EQ(::symlink("gone.dbf", r.path("s_ctr.dbf").c_str()), 0);
  std::vector<std::string> box;
  r.on_wait([&] {
    box = inner_rows(r.console());
    r.keys({keys::ch('q')});
  });
  EXPECT_EQ(r.run(), 1);
  EXPECT_EQ(box, (std::vector<std::string>{"Error DBFNTX/1001  Open error: s_ctr.dbf",
                                           "(DOS Error 2)", "Quit    Retry    Default"}));
  EXPECT_EQ(r.stderr_bytes(),
            "\r\nError DBFNTX/1001  Open error: s_ctr.dbf (DOS Error 2)"
            "\r\nCalled from DBUSEAREA(0)  \r\nCalled from KOVILTRA(30)  ");
  EXPECT_EQ(r.bytes("s_ss.dbf"), ss_before);
}

// An internal-error log that is a FIFO nobody reads is passed over: the
// unrecoverable report reaches standard error and the run ends with exit
// code 1 instead of waiting forever for a reader.
TEST(Koviltra, UnrecoverableErrorPassesOverALogThatIsAFifo) {
  ScriptedRun r;
  ASSERT_EQ(::mkfifo(r.path("pq_out.log").c_str(), 0644), 0);
  r.console().fail_open(ConsoleOpen::NoConsole);
  ::alarm(20);  // a run that blocks ends the test program instead of hanging it
  const int code = r.run();
  ::alarm(0);
  EXPECT_EQ(code, 1);
  EXPECT_EQ(r.stderr_bytes().rfind("\r\nUnrecoverable error 10001: ", 0), 0u) << r.stderr_bytes();
  struct stat st {};
  ASSERT_EQ(::lstat(r.path("pq_out.log").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

}  // namespace
}  // namespace kov::test
