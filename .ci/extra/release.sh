#!/usr/bin/env bash
# The release check: scripts/release.sh here and in a clone at another path
# must give the same bytes; dist/ passes sha256sum -c; the Linux program is
# static and stripped and runs with an empty environment; the Windows program
# imports only system DLLs and carries no time stamp; both are at most 1 MiB.
# Then the shared scenario list runs against both programs in dist/: the
# Linux one in tmux, the Windows one under wine (when wine cannot run
# anything on this machine that half is reported as skipped; set
# KOVILTRA_REQUIRE_WINE=1 to fail instead).
set -uo pipefail
cd "$(dirname "$0")/../.."
src=$(pwd)
began=$(date +%s)
say() { echo "[release $(($(date +%s) - began))s] $*"; }
failed=0
fail() { say "FAIL $*"; failed=1; }

if ! git diff --quiet HEAD --; then
  echo "release check: the tree has uncommitted changes; commit them first" >&2
  exit 1
fi

say "scripts/release.sh"
scripts/release.sh || { say "FAIL scripts/release.sh"; exit 1; }

other=$(mktemp -d /tmp/koviltra-release.XXXXXX)
trap 'rm -rf "$other"' EXIT
git clone -q "$src" "$other/koviltra"
say "scripts/release.sh in a clone at $other/koviltra"
(cd "$other/koviltra" && scripts/release.sh >/dev/null) || fail "the release in the clone"
for f in koviltra-linux-x86_64 koviltra-windows-x86_64.exe LEIAME.txt SHA256SUMS; do
  cmp "dist/$f" "$other/koviltra/dist/$f" || fail "$f differs between two builds of one commit"
done

say "checks of dist/"
(cd dist && sha256sum -c SHA256SUMS) || fail "sha256sum -c"
linux=dist/koviltra-linux-x86_64
exe=dist/koviltra-windows-x86_64.exe
described=$(file -b "$linux")
echo "$linux: $described"
case "$described" in
  *"statically linked"*) ;;
  *) fail "$linux is not statically linked" ;;
esac
case "$described" in
  *", stripped"*) ;;
  *) fail "$linux is not stripped" ;;
esac
version=$(cd /tmp && env -i "$src/$linux" --version) || fail "$linux --version with an empty environment"
[ "$version" = "koviltra $(sed -n 's/^project(koviltra VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt) (commit $(git rev-parse HEAD))" ] ||
  fail "--version says '$version'"
echo "$exe: $(file -b "$exe")"
dlls=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p')
echo "$exe imports: $(echo $dlls)"
foreign=$(echo "$dlls" | grep -viE '^(kernel32|user32|msvcrt|advapi32|ntdll|api-ms-win-[a-z0-9-]+)\.dll$' || true)
[ -n "$dlls" ] && [ -z "$foreign" ] || fail "$exe imports a DLL that is not the system's: $(echo $foreign)"
stamp=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^Time\/Date[[:space:]]*//p')
echo "$exe time stamp: $stamp"
case "$stamp" in
  *1970*) ;;
  *) fail "$exe carries a link time stamp" ;;
esac
x86_64-w64-mingw32-objdump -t "$exe" 2>&1 | grep -q "no symbols" || fail "$exe is not stripped"
for f in "$linux" "$exe"; do
  [ "$(stat -c %s "$f")" -le $((1024 * 1024)) ] || fail "$f is larger than 1 MiB"
done

say "scenarios: $linux"
python3 tests/e2e/scenarios.py --platform linux "$linux" || fail "scenarios of $linux"

say "scenarios: $exe under wine"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX="$other/wine"
wine_ready=""
if command -v wine >/dev/null; then
  timeout 300 wineboot -i >/dev/null 2>&1
  timeout 120 wine cmd /c exit 3 >/dev/null 2>&1
  [ $? = 3 ] && wine_ready=1
fi
if [ -n "$wine_ready" ]; then
  timeout 900 python3 tests/e2e/scenarios.py --platform windows "$exe" || fail "scenarios of $exe"
  wineserver -k >/dev/null 2>&1
elif [ "${KOVILTRA_REQUIRE_WINE:-0}" = 1 ]; then
  fail "wine cannot run Windows programs on this machine"
else
  say "SKIPPED: wine cannot run Windows programs here; the scenarios of $exe were NOT run"
fi

say "done"
exit $failed
