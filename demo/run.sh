#!/usr/bin/env bash
# Builds koviltra and runs it in this terminal on a demo directory
# (demo/work) with a control table and a settings table.
#
#   demo/run.sh                  period 2026/08, calculation not run: the update
#   demo/run.sh --done           the calculation of the period has been run: notice
#   demo/run.sh --period 202607  another period: notice
#   demo/run.sh --no-settings    s_ss.dbf missing: the error box (Quit, Retry, Default)
#
# Press Enter twice to confirm (Alt+C cancels). Afterwards the script shows
# the exit code and SS_DPCNES of the settings table before and after.
# It first installs what building the program needs and is missing (section
# [program] of .ci/packages.txt), and builds only the program, in build-demo.
set -euo pipefail
cd "$(dirname "$0")/.."

period=202608
flags=0FFFF
settings=()
while [ $# -gt 0 ]; do
  case "$1" in
    --done) flags=1FFFF ;;
    --period) period=${2:?--period takes YYYYMM}; shift ;;
    --no-settings) settings=(--no-settings) ;;
    *) echo "usage: demo/run.sh [--done] [--period YYYYMM] [--no-settings]" >&2; exit 2 ;;
  esac
  shift
done

source scripts/packages.sh
need_packages program

cmake -S . -B build-demo -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DKOVILTRA_TESTS=OFF -DKOVILTRA_BENCH=OFF -DKOVILTRA_FUZZ=OFF >/dev/null
cmake --build build-demo --target koviltra

work=demo/work
rm -rf "$work"
python3 demo/make_tables.py "$work" --period "$period" --flags "$flags" ${settings[@]+"${settings[@]}"}

show() {
  if [ -e "$work/s_ss.dbf" ]; then
    python3 demo/make_tables.py --show "$work/s_ss.dbf" SS_DPCNES
  else
    echo "(no s_ss.dbf)"
  fi
}
before=$(show)

echo "Control table: period $period, stage flags $flags. Starting koviltra in $work ..."
sleep 1
rc=0
(cd "$work" && ../../build-demo/koviltra) || rc=$?

echo
echo "koviltra ended with exit code $rc"
echo "SS_DPCNES of record 1 before: $before"
echo "SS_DPCNES of record 1 after:  $(show)"
