/*
 * Gives the fixed answer for POSIX builds, which need no lookup.
 */
#include "support/host_platform.h"

namespace kov::test {

bool running_under_wine() { return false; }

}  // namespace kov::test
