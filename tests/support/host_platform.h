// Facts about the system the tests run on, for the few cases whose outcome
// the system itself decides.
#pragma once

namespace kov::test {

// True when the tests run under wine, the Windows API on a Unix system,
// rather than on Windows itself. Wine follows Unix rules in places where
// Windows has its own: run by root, it opens a file carrying the read-only
// mark for writing, which Windows refuses to anybody.
bool running_under_wine();

}  // namespace kov::test
