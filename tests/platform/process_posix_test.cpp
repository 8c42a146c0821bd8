// The process facts on POSIX, through the table of the system calls they make.
#include "platform/process_posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/process.h"

namespace kov {
namespace {

// Runs body in a child process; its exit code, or 128 + the signal that
// ended it.
template <class Body>
int in_child(Body body) {
  pid_t child = fork();
  if (child == 0) _exit(body());
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return -1;
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

// A table write that reaches the process's file-size limit fails with EFBIG
// (the part below the limit written) instead of SIGXFSZ ending the run.
TEST(ProcessPosix, AFileSizeLimitIsAFailedWriteNotTheEndOfTheProcess) {
  char path[] = "/tmp/koviltra_fsize_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  const int result = in_child([fd] {
    rlimit limit{100, 100};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;
    ignore_write_signals();
    char data[150] = {};
    const ssize_t first = ::write(fd, data, sizeof data);
    const ssize_t second = ::write(fd, data, 50);
    const int error = errno;
    return first == 100 && second == -1 && error == EFBIG ? 0 : 2;
  });
  EXPECT_EQ(result, 0) << (result > 128 ? strsignal(result - 128) : "");
  ::close(fd);
  unlink(path);
}

TEST(ProcessPosix, WriteSignalsAreIgnoredThroughInterruptedCalls) {
  const int result = in_child([] {
    int calls_made = 0;
    ProcessCalls calls;
    calls.sigaction = [&, real = calls.sigaction](int sig, const struct sigaction* act,
                                                  struct sigaction* old) {
      if (calls_made++ % 2 == 0) {
        errno = EINTR;
        return -1;
      }
      return real(sig, act, old);
    };
    ignore_write_signals(calls);
    for (int sig : {SIGPIPE, SIGXFSZ}) {
      struct sigaction now;
      std::memset(&now, 0, sizeof now);
      if (::sigaction(sig, nullptr, &now) != 0 || now.sa_handler != SIG_IGN) return 2;
    }
    return calls_made == 4 ? 0 : 3;
  });
  EXPECT_EQ(result, 0);
}

TEST(ProcessPosix, ProgramPathFromTheSystemElseFromTheNameGiven) {
  struct Case {
    const char* name;
    const char* link;      // what /proc/self/exe gives, nullptr: the call fails
    const char* resolved;  // what realpath gives, nullptr: the call fails
    const char* argv0;
    std::string expected;
  };
  // clang-format off
  const Case cases[] = {
      {"the running program's link", "/opt/nuv/koviltra", "/elsewhere/k", "k", "/opt/nuv/koviltra"},
      {"no link: the name made absolute", nullptr, "/work/nuv/koviltra", "./koviltra",
       "/work/nuv/koviltra"},
      {"neither: the name as given", nullptr, nullptr, "./koviltra", "./koviltra"},
      {"no name at all", nullptr, nullptr, nullptr, ""},
  };
  // clang-format on
  for (const Case& c : cases) {
    ProcessCalls calls;
    calls.readlink = [&c](const char*, char* buffer, std::size_t size) -> ssize_t {
      if (c.link == nullptr) {
        errno = ENOENT;
        return -1;
      }
      const std::size_t n = std::min(size, std::strlen(c.link));
      std::memcpy(buffer, c.link, n);
      return static_cast<ssize_t>(n);
    };
    calls.realpath = [&c](const char*, char*) -> char* {
      if (c.resolved == nullptr) {
        errno = ENOENT;
        return nullptr;
      }
      return strdup(c.resolved);
    };
    EXPECT_EQ(program_full_path(c.argv0, calls), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace kov
