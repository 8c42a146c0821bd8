// The console platform on a POSIX terminal (xterm-likes, tmux, the Linux text
// console): screen and keys through the controlling terminal, VT sequences
// out, key and mouse sequences in, the terminal bell for the tone.
//
// Only one terminal console may be open in a process at a time: the signal
// handlers that put the terminal's modes back before a signal ends the
// process work from static state that open() sets up.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <termios.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <string>

#include "platform/console_platform.h"

namespace kov {

// Every system call the terminal console makes, one entry each, with the
// calling conventions of the C library (-1 and errno on failure). The
// defaults are the real calls; a test replaces entries to fail, interrupt or
// shorten them beneath the real terminal code. The signal handlers are the
// exception: they may only make async-signal-safe calls and use the real ones.
struct TerminalCalls {
  std::function<int(const char* path, int flags)> open = [](const char* path, int flags) {
    return ::open(path, flags);
  };
  std::function<int(int fd)> close = [](int fd) { return ::close(fd); };
  std::function<ssize_t(int fd, void* buffer, std::size_t length)> read = ::read;
  std::function<ssize_t(int fd, const void* data, std::size_t length)> write = ::write;
  std::function<int(pollfd* fds, nfds_t count, int timeout_ms)> poll = ::poll;
  std::function<int(int fd, termios* modes)> tcgetattr = ::tcgetattr;
  std::function<int(int fd, int when, const termios* modes)> tcsetattr = ::tcsetattr;
  std::function<int(int fd, struct stat* st)> fstat = [](int fd, struct stat* st) {
    return ::fstat(fd, st);
  };
  std::function<pid_t(int fd)> tcgetsid = ::tcgetsid;
  std::function<pid_t(pid_t pid)> getsid = ::getsid;
  // ioctl TIOCGWINSZ: the terminal's size.
  std::function<int(int fd, winsize* size)> window_size = [](int fd, winsize* size) {
    return ::ioctl(fd, TIOCGWINSZ, size);
  };
  // ioctl FIONREAD: how many bytes wait in the terminal's input queue.
  std::function<int(int fd, int* count)> input_waiting = [](int fd, int* count) {
    return ::ioctl(fd, FIONREAD, count);
  };
  std::function<int(int sig, const struct sigaction* act, struct sigaction* old)> sigaction =
      [](int sig, const struct sigaction* act, struct sigaction* old) {
        return ::sigaction(sig, act, old);
      };
  std::function<int(const timespec* want, timespec* left)> nanosleep = ::nanosleep;
  // The environment (TERM, LINES, COLUMNS); nullptr for a variable not set.
  std::function<const char*(const char* name)> getenv = [](const char* name) -> const char* {
    return std::getenv(name);
  };
};

struct TerminalOptions {
  // The terminal for screen and keys; the controlling terminal by default,
  // whatever the standard streams are redirected to.
  std::string tty_path = "/dev/tty";
  // Where the error output goes.
  int error_fd = 2;
  // An Esc with nothing after it for this long is the Esc key.
  int escape_timeout_ms = 50;
  // How long open() waits for the answer to the cursor position query.
  int report_timeout_ms = 200;
  // Install the handlers of the hang-up signal and of every signal whose
  // default action ends the process.
  bool handle_signals = true;
  // The system calls it makes.
  TerminalCalls calls;
};

std::unique_ptr<ConsolePlatform> make_terminal_console(const TerminalOptions& options);

}  // namespace kov
