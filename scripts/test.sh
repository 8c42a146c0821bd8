#!/usr/bin/env bash
# Installs what the build and the tests need and is missing (sections
# [program] and [tests] of .ci/packages.txt), builds everything and runs
# every test.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
need_packages program tests

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOVILTRA_TESTS=ON
cmake --build build
ctest --test-dir build --output-on-failure -j2
