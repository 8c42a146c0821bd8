// A second process for the sharing scenario: holds a file open for exclusive
// use (share mode 0), as another program of the installation would, until it
// is told to let go.
//
//   share_holder.exe FILE READY RELEASE [SECONDS]
//
// Creates READY once FILE is held, waits until RELEASE exists (or SECONDS,
// default 300, have passed), then closes FILE. Exit code 0 when the file was
// held, 2 when it could not be opened.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace {

bool exists(const char* name) { return GetFileAttributesA(name) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: share_holder FILE READY RELEASE [SECONDS]\n");
    return 2;
  }
  const unsigned long seconds = argc > 4 ? std::strtoul(argv[4], nullptr, 10) : 300;

  HANDLE held = CreateFileA(argv[1], GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (held == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "share_holder: cannot open %s (error %lu)\n", argv[1], GetLastError());
    return 2;
  }
  HANDLE ready = CreateFileA(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  if (ready != INVALID_HANDLE_VALUE) CloseHandle(ready);

  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(seconds) * 1000;
  while (!exists(argv[3]) && GetTickCount64() < deadline) Sleep(100);
  CloseHandle(held);
  return 0;
}
