#!/usr/bin/env bash
# The in-process tests once more, built with the address and undefined-
# behaviour sanitizers: an out-of-bounds read of a hostile table, a use after
# free on an unwinding run or an overflow in a header computation fails here
# even where the plain build happens to pass. The terminal scenarios (e2e.*)
# are left to the plain build.
set -euo pipefail
cd "$(dirname "$0")/../.."

build=build-asan
flags="-O1 -g1 -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=all"
cmake -S . -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE= \
  -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DKOVILTRA_BENCH=OFF -DKOVILTRA_FUZZ=OFF
cmake --build "$build"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --test-dir "$build" --output-on-failure -j2 -E '^e2e\.'
