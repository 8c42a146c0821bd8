#!/usr/bin/env bash
# Builds the terminal fuzz targets with clang and the address and
# undefined-behaviour sanitizers and runs each for a short while.
set -euo pipefail
cd "$(dirname "$0")/../.."

cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DKOVILTRA_FUZZ=ON \
  -DKOVILTRA_TESTS=OFF -DKOVILTRA_BENCH=OFF >/dev/null
cmake --build build-fuzz --target vt_decoder_fuzz vt_output_fuzz

run() {
  local target=$1 seconds=$2
  local corpus
  corpus=$(mktemp -d)
  echo "== $target (${seconds} s)"
  "build-fuzz/fuzz/$target" -max_total_time="$seconds" -max_len=512 \
    -artifact_prefix="build-fuzz/$target-" -print_final_stats=1 "$corpus"
  rm -rf "$corpus"
}
run vt_decoder_fuzz 30
run vt_output_fuzz 15
