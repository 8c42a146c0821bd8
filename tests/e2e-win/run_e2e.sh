#!/usr/bin/env bash
# End-to-end scenarios of the Windows program under wine, in a tmux terminal of
# 80x25: the success run with both tables checked byte for byte, Alt+C at the
# first confirmation (trace to a file) and at the second (trace on the
# console), a missing settings table answered with Quit, and a
# settings table that another process holds open for exclusive use.
#
#   run_e2e.sh KOVILTRA_EXE [SOURCE_DIR]
#
# Uses $WINEPREFIX when set (it must be initialised), else makes a prefix of its
# own for the duration. Prints one line per scenario and a closing count;
# exit code 0 when every scenario passed. A scenario that fails is tried once
# more, to tell a slow start of wine from a fault; both attempts are reported.
set -uo pipefail

if [ $# -lt 1 ]; then
  echo "usage: $0 KOVILTRA_EXE [SOURCE_DIR]" >&2
  exit 2
fi
exe=$(readlink -f "$1")
src=$(readlink -f "${2:-$(dirname "$0")/../..}")
here="$src/tests/e2e-win"
[ -f "$exe" ] || { echo "no program at $exe" >&2; exit 2; }

export WINEDEBUG=-all LANG=C.UTF-8 LC_ALL=C.UTF-8
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
work=$(mktemp -d /tmp/koviltra-e2e-win.XXXXXX)
# Each run gets a tmux server of its own: reusing one socket right after
# killing its server races with that server's exit.
sock_base="koviltra-e2e-win-$$"
sock="$sock_base-0"
socks=""
runs=0
own_prefix=""
holder_pid=""

cleanup() {
  for s in $socks; do tmux -L "$s" kill-server >/dev/null 2>&1; done
  if [ -n "$holder_pid" ]; then
    touch "$work/release" 2>/dev/null
    wait "$holder_pid" 2>/dev/null
  fi
  if [ -n "$own_prefix" ]; then
    wineserver -k >/dev/null 2>&1
    rm -rf "$own_prefix"
  fi
  rm -rf "$work"
}
trap cleanup EXIT

if [ -z "${WINEPREFIX:-}" ]; then
  own_prefix=$(mktemp -d /tmp/koviltra-wine.XXXXXX)
  export WINEPREFIX="$own_prefix/prefix"
  timeout 300 wineboot -i >/dev/null 2>&1 || { echo "wineboot failed" >&2; exit 1; }
fi

# The second process of the sharing scenario.
cxx=$(command -v x86_64-w64-mingw32-g++-posix || command -v x86_64-w64-mingw32-g++)
if ! "$cxx" -std=c++20 -O1 -static -o "$work/share_holder.exe" "$here/share_holder.cpp"; then
  echo "cannot build the share holder" >&2
  exit 1
fi

failures=0
passes=0
reason=""

note() { reason="${reason:+$reason; }$*"; }

screen() { tmux -L "$sock" capture-pane -p -t run 2>/dev/null; }
screen_colours() { tmux -L "$sock" capture-pane -p -e -t run 2>/dev/null; }
row() { screen | sed -n "$(($1 + 1))p"; }
keys() { tmux -L "$sock" send-keys -t run "$@"; }

# wait_for SECONDS COMMAND...: polls the command every quarter second.
wait_for() {
  local limit=$(($1 * 4)) i=0
  shift
  while [ $i -lt $limit ]; do
    "$@" && return 0
    sleep 0.25
    i=$((i + 1))
  done
  return 1
}
screen_has() { screen | grep -qF -- "$1"; }
row_has() { row "$1" | grep -qF -- "$2"; }
file_exists() { [ -e "$1" ]; }

# Starts the program in a fresh terminal with DIR as its working directory;
# standard error goes to DIR/stderr.bin (or stays on the console when the
# second argument is "console") and the exit code to DIR/rc.
start_run() {
  local dir=$1 errors="2>\"$1/stderr.bin\""
  [ "${2:-}" = console ] && errors=""
  cat >"$dir/run.sh" <<EOF
cd "$dir"
wine "$exe" $errors
echo \$? >"$dir/rc.tmp" && mv "$dir/rc.tmp" "$dir/rc"
exec sleep 3600
EOF
  tmux -L "$sock" kill-server >/dev/null 2>&1
  runs=$((runs + 1))
  sock="$sock_base-$runs"
  socks="$socks $sock"
  tmux -L "$sock" new-session -d -s run -x 80 -y 25 "bash '$dir/run.sh'" ||
    { note "tmux did not start"; return 1; }
}

# Waits for the first prompt; wine's first start in a prefix can be slow.
wait_first_prompt() {
  wait_for 120 row_has 9 "Confirma <ENTER>. Cancela <ALT+C>." || { note "first prompt not shown"; return 1; }
}

expect_rc() {
  local dir=$1 want=$2
  wait_for 60 file_exists "$dir/rc" || { note "program did not end"; return 1; }
  local got
  got=$(cat "$dir/rc")
  [ "$got" = "$want" ] || { note "exit code $got, expected $want"; return 1; }
}

# expect_stderr DIR PRINTF_FORMAT: standard error byte for byte.
expect_stderr() {
  local dir=$1
  # shellcheck disable=SC2059
  printf "$2" >"$dir/stderr.expected"
  cmp -s "$dir/stderr.bin" "$dir/stderr.expected" || {
    note "standard error differs: $(od -c "$dir/stderr.bin" | head -8 | tr -s ' ' | tr '\n' '|')"
    return 1
  }
}

expect_row() {
  local got
  got=$(row "$1")
  [ "$got" = "$2" ] || { note "row $1 is '$got', expected '$2'"; return 1; }
}

# expect_at ROW COL TEXT: the text stands at that position.
expect_at() {
  local line
  line=$(row "$1")
  [ "${line:$2:${#3}}" = "$3" ] || { note "row $1 col $2 is '${line:$2:${#3}}', expected '$3'"; return 1; }
}

same_file() {
  cmp -s "$1" "$2" || { note "$(basename "$1") changed"; return 1; }
}

new_dir() {
  local dir
  dir=$(mktemp -d "$work/$1.XXXX")
  echo "$dir"
}

opening_screen_ok() {
  expect_row 2 " PLOM/TRIVA/HELUN/BOSKI" &&
    expect_row 4 " Ajusta DEPARA do NUV" &&
    expect_row 6 " Para o Processamento 2026/08 - DEPARA 06.03"
}

scenario_success() {
  local d
  d=$(new_dir success)
  python3 "$here/make_tables.py" "$d" --flags 1FFFf --expected-settings "$d/s_ss.expected" || return 1
  cp "$d/s_ctr.dbf" "$d/s_ctr.before"
  start_run "$d" || return 1
  wait_first_prompt || return 1
  opening_screen_ok || return 1
  keys Enter
  wait_for 20 row_has 10 "Confirma <ENTER>. Cancela <ALT+C>." || { note "second prompt not shown"; return 1; }
  keys Enter
  expect_rc "$d" 0 || return 1
  wait_for 10 row_has 16 "Atualizado DEPARA 06.03" || { note "success screen not shown"; return 1; }
  expect_row 9 "Confirma <ENTER>. Cancela <ALT+C>." &&
    expect_row 10 "Confirma <ENTER>. Cancela <ALT+C>." &&
    expect_row 14 " Finalizado com SUCESSO" &&
    expect_row 16 " Atualizado DEPARA 06.03" &&
    expect_stderr "$d" "" &&
    same_file "$d/s_ss.dbf" "$d/s_ss.expected" &&
    same_file "$d/s_ctr.dbf" "$d/s_ctr.before"
}

scenario_cancel() {
  local d
  d=$(new_dir cancel)
  python3 "$here/make_tables.py" "$d" || return 1
  cp "$d/s_ctr.dbf" "$d/s_ctr.before"
  cp "$d/s_ss.dbf" "$d/s_ss.before"
  start_run "$d" || return 1
  wait_first_prompt || return 1
  keys M-c
  expect_rc "$d" 0 || return 1
  expect_stderr "$d" '\r\nCancelled at: INKEY (0)\r\n__WAIT (0) in ../../../wait\r\nKOVILTRA (16) in koviltra\r\n' &&
    expect_row 9 "Confirma <ENTER>. Cancela <ALT+C>." &&
    ! screen_has "Finalizado" &&
    same_file "$d/s_ss.dbf" "$d/s_ss.before" &&
    same_file "$d/s_ctr.dbf" "$d/s_ctr.before"
}

# Standard error on the console: the trace becomes part of the screen below
# the echoed key and the prompt, and stays there after the run.
scenario_cancel_on_console() {
  local d
  d=$(new_dir cancel_console)
  python3 "$here/make_tables.py" "$d" || return 1
  cp "$d/s_ss.dbf" "$d/s_ss.before"
  start_run "$d" console || return 1
  wait_first_prompt || return 1
  keys x
  wait_for 20 row_has 10 "Confirma <ENTER>. Cancela <ALT+C>." || { note "second prompt not shown"; return 1; }
  keys M-c
  expect_rc "$d" 0 || return 1
  expect_row 9 "Confirma <ENTER>. Cancela <ALT+C>.x" &&
    expect_row 10 "Confirma <ENTER>. Cancela <ALT+C>." &&
    expect_row 11 "Cancelled at: INKEY (0)" &&
    expect_row 12 "__WAIT (0) in ../../../wait" &&
    expect_row 13 "KOVILTRA (17) in koviltra" &&
    same_file "$d/s_ss.dbf" "$d/s_ss.before"
}

scenario_missing_settings() {
  local d
  d=$(new_dir missing)
  python3 "$here/make_tables.py" "$d" --no-settings || return 1
  cp "$d/s_ctr.dbf" "$d/s_ctr.before"
  start_run "$d" || return 1
  wait_first_prompt || return 1
  keys Enter
  wait_for 20 row_has 10 "Confirma" || { note "second prompt not shown"; return 1; }
  keys Enter
  wait_for 20 screen_has "Open error: s_ss.dbf" || { note "no box for the missing table"; return 1; }
  expect_at 9 18 "┌─────────────────────────────────────────┐" &&
    expect_at 10 18 "│ Error DBFNTX/1001  Open error: s_ss.dbf │" &&
    expect_at 11 33 "(DOS Error 2)" &&
    expect_at 13 26 " Quit    Retry    Default " &&
    expect_at 14 18 "└─────────────────────────────────────────┘" || return 1
  screen_colours | grep -qF '[44m Quit ' || { note "Quit is not highlighted"; return 1; }
  keys q
  expect_rc "$d" 1 || return 1
  expect_stderr "$d" '\r\nError DBFNTX/1001  Open error: s_ss.dbf (DOS Error 2)\r\nCalled from DBUSEAREA(0)  \r\nCalled from KOVILTRA(49)  ' &&
    ! screen_has "Open error" &&
    [ ! -e "$d/s_ss.dbf" ] &&
    same_file "$d/s_ctr.dbf" "$d/s_ctr.before"
}

scenario_sharing_conflict() {
  local d
  d=$(new_dir sharing)
  python3 "$here/make_tables.py" "$d" || return 1
  cp "$d/s_ctr.dbf" "$d/s_ctr.before"
  cp "$d/s_ss.dbf" "$d/s_ss.before"
  (cd "$d" && exec wine "$work/share_holder.exe" s_ss.dbf held release 300 </dev/null >holder.log 2>&1) &
  holder_pid=$!
  wait_for 90 file_exists "$d/held" || { note "the holder did not take s_ss.dbf: $(cat "$d/holder.log")"; return 1; }
  start_run "$d" || return 1
  wait_first_prompt || return 1
  keys Enter
  wait_for 20 row_has 10 "Confirma" || { note "second prompt not shown"; return 1; }
  keys Enter
  # The open is settled without a box; the assignment then finds no table.
  wait_for 20 screen_has "Variable does not exist: SS_DPCNES" || { note "no box for SS_DPCNES: $(screen | tr -s ' ' | tr '\n' '|')"; return 1; }
  expect_at 11 14 "Error BASE/1003  Variable does not exist: SS_DPCNES" &&
    expect_at 13 32 " Quit    Retry " &&
    ! screen_has "Open error" &&
    ! screen_has "Default" || return 1
  keys q
  expect_rc "$d" 1 || return 1
  expect_stderr "$d" '\r\nError BASE/1003  Variable does not exist: SS_DPCNES\r\nCalled from KOVILTRA(50)  ' || return 1
  touch "$d/release"
  local holder_rc=0
  wait "$holder_pid" || holder_rc=$?
  holder_pid=""
  [ "$holder_rc" = 0 ] || { note "holder ended with $holder_rc"; return 1; }
  same_file "$d/s_ss.dbf" "$d/s_ss.before" &&
    same_file "$d/s_ctr.dbf" "$d/s_ctr.before"
}

run_scenario() {
  local name=$1 attempt first=""
  for attempt in 1 2; do
    reason=""
    if "scenario_$name"; then
      if [ -n "$first" ]; then
        echo "PASS $name (second attempt; first attempt: $first)"
      else
        echo "PASS $name"
      fi
      passes=$((passes + 1))
      return
    fi
    first=${reason:-failed}
    tmux -L "$sock" kill-server >/dev/null 2>&1
    if [ -n "$holder_pid" ]; then
      touch "$work"/sharing.*/release 2>/dev/null
      wait "$holder_pid" 2>/dev/null
      holder_pid=""
    fi
    [ "$attempt" = 1 ] && echo "retry $name: $first"
  done
  echo "FAIL $name: $first"
  failures=$((failures + 1))
}

for s in success cancel cancel_on_console missing_settings sharing_conflict; do
  run_scenario "$s"
done

echo "e2e-win: $passes passed, $failures failed"
[ "$failures" = 0 ]
