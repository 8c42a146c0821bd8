// Facts about the running process on Windows.
#include <windows.h>

#include <string>
#include <vector>

#include "run/process.h"

namespace kov {
namespace {

// Wide text in the ANSI code page, the form every other name of the run has.
std::string to_ansi(const wchar_t* text, int length) {
  if (length <= 0) return {};
  const int n = WideCharToMultiByte(CP_ACP, 0, text, length, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<std::size_t>(n), '\0');
  if (WideCharToMultiByte(CP_ACP, 0, text, length, out.data(), n, nullptr, nullptr) != n) return {};
  return out;
}

std::string module_path() {
  // Long paths exceed MAX_PATH: grow the buffer until the name fits.
  std::vector<wchar_t> buffer(MAX_PATH);
  while (buffer.size() <= 32768) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) return to_ansi(buffer.data(), static_cast<int>(n));
    buffer.resize(buffer.size() * 2);
  }
  return {};
}

}  // namespace

std::string program_full_path(const char* argv0) {
  std::string path = module_path();
  if (!path.empty()) return path;
  if (argv0 == nullptr) return {};
  const DWORD n = GetFullPathNameA(argv0, 0, nullptr, nullptr);
  if (n > 0) {
    std::string full(n, '\0');
    const DWORD m = GetFullPathNameA(argv0, n, full.data(), nullptr);
    if (m > 0 && m < n) {
      full.resize(m);
      return full;
    }
  }
  return argv0;
}

// A write to a pipe whose reader has gone fails with an error code on
// Windows; there is no signal to ignore.
void ignore_broken_pipe() {}

}  // namespace kov
