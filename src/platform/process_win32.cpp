#include <windows.h>

#include <vector>

#include "platform/process.h"

namespace kov {

std::string program_full_path(const char* argv0) {
  // The module's own file name, in the system's ANSI code page like every
  // other name the run handles; grown until it fits.
  std::vector<char> buffer(MAX_PATH);
  for (;;) {
    const DWORD n = ::GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) break;
    if (n < buffer.size()) return std::string(buffer.data(), n);
    if (buffer.size() >= 32768) break;
    buffer.resize(buffer.size() * 2);
  }
  return argv0 != nullptr ? std::string(argv0) : std::string();
}

// Windows has no such signals: a write to a closed pipe or beyond a quota
// fails with an error code.
void ignore_write_signals() {}

}  // namespace kov
