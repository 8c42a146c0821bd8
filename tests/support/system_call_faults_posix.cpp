/*
 * Builds a table of POSIX calls that journal themselves and can fail on demand. Each wrapper
 * describes its call and hands it to note, which records it and decides whether its turn has come;
 * the wrapper then makes the real call or reports an error. A successful open ties the descriptor
 * to its path until close, so later calls on it can be journaled by file. The wrappers share the
 * injector's plan, counter and journal.
 */
#include "support/system_call_faults_posix.h"

#include <cerrno>
#include <type_traits>
#include <utility>

namespace kov::test {

SystemCallFaults::Action SystemCallFaults::note(SystemCall call) {
  // Has to be worked out before the next line moves call away.
  const bool counts = plan_.calls.empty() || plan_.calls.count(call.name) != 0;
  journal_.push_back(std::move(call));
  // The counter rises only for counted calls while a fault is planned, and equality makes the
  // fault strike once. With calls {"pwrite"} and at 2, an open leaves it at 0, the first pwrite
  // makes it 1, the second is hit, and the third passes.
  if (plan_.at == 0 || !counts || ++matched_ != plan_.at) return Action::None;
  ++injected_;
  return plan_.partial ? Action::Partial : Action::Fail;
}

std::string SystemCallFaults::file_of(int fd) const {
  const auto it = fds_.find(fd);
  return it == fds_.end() ? std::string() : it->second;
}

namespace {

// Wraps one entry of the table: the call is noted (described by `where`) and
// fails with the planned errno when its turn comes.
template <typename R, typename... A, typename Where>
void observe(SystemCallFaults& faults, std::function<R(A...)>& entry, const char* name,
             Where where) {
  // Copies the current entry before replacing it; a wrapper that went through entry itself would
  // call itself forever.
  entry = [&faults, real = entry, name, where](A... args) -> R {
    SystemCall call = where(args...);
    call.name = name;
    if (faults.note(std::move(call)) == SystemCallFaults::Action::Fail) {
      // Set after note, whose own work could otherwise change errno.
      errno = faults.err();
      if constexpr (std::is_pointer_v<R>) {
        return nullptr;
      } else {
        return static_cast<R>(-1);
      }
    }
    return real(args...);
  };
}

}  // namespace

PosixCalls SystemCallFaults::calls() {
  PosixCalls c;
  auto path = [](const char* p, auto...) { return SystemCall{"", p}; };
  auto on_fd = [this](int fd, auto...) { return SystemCall{"", file_of(fd)}; };
  observe(*this, c.open, "open", path);
  observe(*this, c.write, "write", on_fd);
  observe(*this, c.fstat, "fstat", on_fd);
  observe(*this, c.stat, "stat", path);
  observe(*this, c.lstat, "lstat", path);
  observe(*this, c.opendir, "opendir", path);
  observe(*this, c.readdir, "readdir", [](DIR*) { return SystemCall{}; });
  observe(*this, c.closedir, "closedir", [](DIR*) { return SystemCall{}; });
  observe(*this, c.flock, "flock", on_fd);
  observe(*this, c.fcntl, "fcntl", [this](int fd, int command, int) {
    return SystemCall{"", file_of(fd), -1, command};
  });
  observe(*this, c.fcntl_lock, "fcntl_lock", on_fd);
  observe(*this, c.fdatasync, "fdatasync", on_fd);
  observe(*this, c.fsync, "fsync", on_fd);
  observe(*this, c.dup2, "dup2", on_fd);
  // Descriptors are remembered by the path they were opened with.
  c.open = [this, inner = c.open](const char* p, int flags, mode_t mode) {
    // This calls the observed open, so an injected failure arrives as -1 and no descriptor is
    // remembered.
    const int fd = inner(p, flags, mode);
    if (fd >= 0) opened(fd, p);
    return fd;
  };
  // A close that reports an error has released the descriptor all the same
  // (as on Linux, EINTR included).
  c.close = [this, real = c.close](int fd) {
    const SystemCall call{"close", file_of(fd)};
    const Action action = note(call);
    closed(fd);
    // Made even when a failure is planned, so the descriptor does not leak; errno is set
    // afterwards, where this call cannot overwrite it.
    const int rc = real(fd);
    if (action == Action::Fail) {
      errno = err();
      return -1;
    }
    return rc;
  };
  // Transfers can also move only part of the bytes, without an error.
  c.pread = [this, real = c.pread](int fd, void* buffer, size_t length, off_t offset) -> ssize_t {
    const Action action = note(SystemCall{"pread", file_of(fd), offset});
    if (action == Action::Fail) {
      errno = err();
      return -1;
    }
    // A length of 5 becomes 2, but 1 stays 1: a read of 0 bytes would look like the end of the
    // file.
    if (action == Action::Partial && length > 1) length /= 2;
    return real(fd, buffer, length, offset);
  };
  c.pwrite = [this, real = c.pwrite](int fd, const void* buffer, size_t length,
                                     off_t offset) -> ssize_t {
    const Action action = note(SystemCall{"pwrite", file_of(fd), offset});
    if (action == Action::Fail) {
      errno = err();
      return -1;
    }
    if (action == Action::Partial && length > 1) length /= 2;
    return real(fd, buffer, length, offset);
  };
  return c;
}

}  // namespace kov::test
