#!/usr/bin/env bash
# The Windows program: cross-builds koviltra.exe and the unit tests with
# mingw-w64 (preset "windows"), checks that the program imports only system
# DLLs, runs the unit tests under wine inside a terminal (so the console tests
# have a console). The end-to-end scenarios of the Windows program run on the
# release build in dist/ (.ci/extra/release.sh, tests/e2e/scenarios.json).
#
# A fault of the program or of the build fails the script. Wine itself not
# being able to run anything on the machine is reported loudly as a skip of
# the runs under wine, not as a failure (set KOVILTRA_REQUIRE_WINE=1 to fail).
set -uo pipefail
cd "$(dirname "$0")/../.."
src=$(pwd)
build="$src/build-win"
began=$(date +%s)

say() { echo "[windows $(($(date +%s) - began))s] $*"; }

passed=0
failed=0
failed_names=""
fail() {
  failed=$((failed + 1))
  failed_names="$failed_names $1"
  say "FAIL $1${2:+: $2}"
}
pass() {
  passed=$((passed + 1))
  say "PASS $1"
}
finish() {
  echo "windows: $passed passed, $failed failed"
  [ "$failed" = 0 ] || say "failed:$failed_names"
  [ "$failed" = 0 ]
  exit $?
}

# --- packages -------------------------------------------------------------
packages="g++-mingw-w64-x86-64-posix wine wine64 cmake ninja-build tmux python3 googletest"
missing=""
for p in $packages; do
  dpkg -s "$p" >/dev/null 2>&1 || missing="$missing $p"
done
if [ -n "$missing" ]; then
  say "installing$missing"
  export DEBIAN_FRONTEND=noninteractive
  if ! apt-get install -y --no-install-recommends $missing >/tmp/koviltra-windows-apt.log 2>&1; then
    apt-get update >>/tmp/koviltra-windows-apt.log 2>&1
    if ! apt-get install -y --no-install-recommends $missing >>/tmp/koviltra-windows-apt.log 2>&1; then
      tail -20 /tmp/koviltra-windows-apt.log
      fail install "apt-get could not install$missing"
      finish
    fi
  fi
fi

# --- build ------------------------------------------------------------------
say "configure (preset windows)"
if ! cmake --preset windows >/tmp/koviltra-windows-configure.log 2>&1; then
  cat /tmp/koviltra-windows-configure.log
  fail configure
  finish
fi
say "build koviltra.exe"
if cmake --build "$build" --target koviltra; then
  pass build
else
  fail build "koviltra.exe did not build"
  finish
fi

exe="$build/koviltra.exe"
dlls=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p')
say "koviltra.exe imports: $(echo $dlls)"
foreign=$(echo "$dlls" | grep -viE '^(kernel32|user32|msvcrt|advapi32|ntdll|api-ms-win-[a-z0-9-]+)\.dll$' || true)
if [ -z "$dlls" ] || [ -n "$foreign" ]; then
  fail imports "not a system DLL: $(echo $foreign)"
else
  pass imports
fi

test_targets=$(cmake --build "$build" --target help | sed -n 's/^\([a-z]*_tests\): phony$/\1/p')
built_tests=""
for t in $test_targets; do
  say "build $t"
  if cmake --build "$build" --target "$t"; then
    built_tests="$built_tests $t"
  else
    fail "$t" "does not build for Windows"
  fi
done

# --- wine -------------------------------------------------------------------
export WINEDEBUG=-all LANG=C.UTF-8
# No prompts to install wine's .NET and HTML engines into a new prefix.
export WINEDLLOVERRIDES="mscoree,mshtml="
wine_root=$(mktemp -d /tmp/koviltra-wine.XXXXXX)
socks=""
cleanup() {
  for s in $socks; do tmux -L "$s" kill-server >/dev/null 2>&1; done
  if [ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX" ]; then wineserver -k >/dev/null 2>&1; fi
  rm -rf "$wine_root"
}
trap cleanup EXIT

wine_ready=""
for attempt in 1 2; do
  export WINEPREFIX="$wine_root/prefix$attempt"
  say "wine prefix $WINEPREFIX"
  timeout 300 wineboot -i >/dev/null 2>&1
  # A program's exit code must come back through wine.
  timeout 120 wine cmd /c exit 3 >/dev/null 2>&1
  rc=$?
  if [ "$rc" = 3 ]; then
    wine_ready=1
    break
  fi
  say "wine smoke test gave $rc (expected 3)"
  wineserver -k >/dev/null 2>&1
done
if [ -z "$wine_ready" ]; then
  if [ "${KOVILTRA_REQUIRE_WINE:-0}" = 1 ]; then
    fail wine "wine cannot run Windows programs on this machine"
  else
    say "SKIPPED: wine cannot run Windows programs on this machine; the unit tests and"
    say "SKIPPED: the end-to-end scenarios of the Windows program were NOT run"
  fi
  finish
fi

# --- unit tests under wine ------------------------------------------------------
for t in $built_tests; do
  log="$wine_root/$t.log"
  rcfile="$wine_root/$t.rc"
  # A terminal of its own for each program (one tmux server each).
  sock="koviltra-windows-$$-$t"
  socks="$socks $sock"
  if ! tmux -L "$sock" new-session -d -s unit -x 80 -y 25 \
    "cd '$src' && wine '$build/tests/$t.exe' --gtest_brief=1 >'$log' 2>&1; echo \$? >'$rcfile.tmp'; mv '$rcfile.tmp' '$rcfile'"; then
    fail "$t" "tmux did not start"
    continue
  fi
  waited=0
  while [ ! -e "$rcfile" ] && [ $waited -lt 600 ]; do
    sleep 1
    waited=$((waited + 1))
  done
  tmux -L "$sock" kill-server >/dev/null 2>&1
  if [ ! -e "$rcfile" ]; then
    tail -20 "$log" 2>/dev/null
    fail "$t" "no result within 600 s"
    continue
  fi
  rc=$(cat "$rcfile")
  grep -E '^\[ +(PASSED|FAILED|SKIPPED) +\]|^\[==========\]' "$log" | sed "s/^/  $t: /"
  if [ "$rc" = 0 ]; then
    pass "$t"
  else
    grep -B2 -A12 'Failure' "$log" | head -60
    fail "$t" "exit code $rc"
  fi
done

finish
