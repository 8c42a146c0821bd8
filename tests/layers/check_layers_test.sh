#!/usr/bin/env bash
# The layer check passes on the tree and fails on each kind of violation:
# an include from above, an include between the two side-by-side folders, an
# unknown folder, and a library linking upward.
set -u
script="$1/scripts/check_layers.py"
status=0
python3 "$script" "$1" || { echo "FAIL: the tree itself"; status=1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fixture() {
  rm -rf "$work/t"
  mkdir -p "$work/t/src"/{base,platform,console,tables,errors,run}
  printf 'kov_layer(console SOURCES console/a.cpp LINKS platform)\n' > "$work/t/src/CMakeLists.txt"
  printf '#include "base/value.h"\n#include "platform/clock.h"\n' > "$work/t/src/console/a.cpp"
}
fixture
python3 "$script" "$work/t" >/dev/null || { echo "FAIL: a clean fixture was refused"; status=1; }
while IFS='|' read -r what file line; do
  fixture
  mkdir -p "$(dirname "$work/t/src/$file")"
  printf '%s\n' "$line" >> "$work/t/src/$file"
  if python3 "$script" "$work/t" >/dev/null; then echo "FAIL: not caught: $what"; status=1; fi
done <<'CASES'
include from above|base/value.h|#include "run/run.h"
console includes tables|console/a.cpp|#include "tables/tables.h"
tables includes console|tables/b.cpp|#include "console/screen.h"
errors includes run|errors/c.h|#include "run/run.h"
unknown folder|extra/d.h|#include "base/value.h"
upward link|CMakeLists.txt|kov_layer(tables SOURCES tables/b.cpp LINKS errors)
CASES
[ "$status" = 0 ] && echo "check_layers: ok"
exit "$status"
