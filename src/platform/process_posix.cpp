#include "platform/process.h"

#include <climits>
#include <csignal>
#include <cstdlib>
#include <vector>

#include <unistd.h>

namespace kov {

std::string program_full_path(const char* argv0) {
  std::vector<char> buffer(PATH_MAX + 1);
  const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (n > 0) return std::string(buffer.data(), static_cast<std::size_t>(n));
  if (argv0 == nullptr) return {};
  if (char* resolved = ::realpath(argv0, nullptr)) {
    std::string path(resolved);
    std::free(resolved);
    return path;
  }
  return argv0;
}

void ignore_broken_pipe() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace kov
