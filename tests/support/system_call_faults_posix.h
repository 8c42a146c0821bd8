// Faults injected beneath the real POSIX file system: a PosixCalls table
// whose entries make the real calls, note each call in a journal (which call,
// on which file, at which offset) and fail the k-th matching call as planned:
// with an errno (EINTR included), or, for pread and pwrite, by moving fewer
// bytes than asked.
//
//   SystemCallFaults faults;
//   faults.plan({.calls = {"pwrite"}, .at = 1, .err = ENOSPC});
//   auto fs = make_posix_file_system(faults.calls());
//   ... use fs; faults.injected() tells whether the fault was met ...
//
// The injector must outlive every file system made over its calls.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/file_system_posix.h"

namespace kov::test {

struct SystemCall {
  std::string name;          // "open", "pread", "fcntl", "fcntl_lock", ...
  std::string file;          // the path, or the path the descriptor was opened with
  std::int64_t offset = -1;  // pread and pwrite
  int command = 0;           // fcntl: the command
};

struct SystemCallPlan {
  std::set<std::string> calls;  // the calls that count; empty: every call
  std::uint64_t at = 0;         // 1-based number of the counted call that fails; 0: none
  int err = 0;                  // the errno it fails with...
  bool partial = false;         // ...or (pread, pwrite) it moves only part of the bytes
};

class SystemCallFaults {
 public:
  SystemCallFaults() = default;
  SystemCallFaults(const SystemCallFaults&) = delete;
  SystemCallFaults& operator=(const SystemCallFaults&) = delete;

  // The real calls, observed and failed as planned.
  PosixCalls calls();
  void plan(const SystemCallPlan& p) {
    plan_ = p;
    matched_ = 0;
  }
  const std::vector<SystemCall>& journal() const { return journal_; }
  std::uint64_t injected() const { return injected_; }

  enum class Action { None, Fail, Partial };
  // Notes a call; what to do with it.
  Action note(SystemCall call);
  int err() const { return plan_.err; }
  std::string file_of(int fd) const;
  void opened(int fd, const char* path) { fds_[fd] = path; }
  void closed(int fd) { fds_.erase(fd); }

 private:
  SystemCallPlan plan_;
  std::uint64_t matched_ = 0;
  std::uint64_t injected_ = 0;
  std::vector<SystemCall> journal_;
  std::map<int, std::string> fds_;
};

}  // namespace kov::test
