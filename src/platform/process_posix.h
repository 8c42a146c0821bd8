// The process facts of process.h on POSIX, over a table of the system calls
// they make: the defaults are the real calls, a test replaces entries to make
// them fail beneath the real code.
#pragma once

#include <signal.h>
#include <stdlib.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <functional>
#include <string>

namespace kov {

struct ProcessCalls {
  std::function<ssize_t(const char* path, char* buffer, std::size_t size)> readlink = ::readlink;
  std::function<char*(const char* path, char* resolved)> realpath = ::realpath;
  std::function<int(int sig, const struct sigaction* act, struct sigaction* old)> sigaction =
      [](int sig, const struct sigaction* act, struct sigaction* old) {
        return ::sigaction(sig, act, old);
      };
};

std::string program_full_path(const char* argv0, const ProcessCalls& calls);
void ignore_write_signals(const ProcessCalls& calls);

}  // namespace kov
