#include <windows.h>

#include "support/host_platform.h"

namespace kov::test {

// Wine's ntdll exports wine_get_version; the ntdll of Windows has no such
// function.
bool running_under_wine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace kov::test
