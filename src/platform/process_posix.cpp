#include "platform/process_posix.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/process.h"

namespace kov {

std::string program_full_path(const char* argv0, const ProcessCalls& calls) {
  std::vector<char> buffer(PATH_MAX + 1);
  const ssize_t n = calls.readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (n > 0) return std::string(buffer.data(), static_cast<std::size_t>(n));
  if (argv0 == nullptr) return {};
  if (char* resolved = calls.realpath(argv0, nullptr)) {
    std::string path(resolved);
    std::free(resolved);
    return path;
  }
  return argv0;
}

void ignore_write_signals(const ProcessCalls& calls) {
  struct sigaction ignore;
  std::memset(&ignore, 0, sizeof ignore);
  sigemptyset(&ignore.sa_mask);
  ignore.sa_handler = SIG_IGN;
  // A closed pipe, and a file grown to the size limit: the write fails with
  // EPIPE or EFBIG instead of the signal ending the process.
  for (int sig : {SIGPIPE, SIGXFSZ}) {
    while (calls.sigaction(sig, &ignore, nullptr) != 0 && errno == EINTR) {
    }
  }
}

std::string program_full_path(const char* argv0) {
  return program_full_path(argv0, ProcessCalls{});
}

void ignore_write_signals() { ignore_write_signals(ProcessCalls{}); }

}  // namespace kov
