#!/usr/bin/env bash
# SIGTERM, SIGINT and SIGHUP sent to the real program at each of its waits:
# the tone after the header, the second confirmation, the error report's box
# (with no table open, and with the settings table open and its record
# changed in memory), and the tone after the success screen. Every time the
# terminal's modes are given back, the process ends as the signal has it
# (TERM and INT by the signal itself, HUP as a cancel at the next key read,
# or not at all when none follows), and the tables hold what they held or,
# after the commit, the update: never a changed record left unwritten.
# (The first confirmation is terminal_signals_e2e.sh's.)
# Usage: reliability_signals_e2e.sh PROGRAM SOURCE_DIR
set -uo pipefail
source "$2/tests/e2e/terminal_lib.sh" "$1"
MAKE_TABLES="$2/demo/make_tables.py"

PROMPT='Confirma <ENTER>. Cancela <ALT+C>.'
HEADER='Para o Processamento 2026/08 - DEPARA 06.03'
UPDATED='Atualizado DEPARA 06.03'

# set_kind FILE FIELD KIND: changes the kind code of a field's descriptor.
set_kind() {
  python3 - "$@" <<'PY'
import sys
path, field, kind = sys.argv[1], sys.argv[2].encode(), sys.argv[3].encode()
data = bytearray(open(path, "rb").read())
header_length = data[8] | data[9] << 8
for pos in range(32, header_length - 1, 32):
    if data[pos] == 0x0D:
        break
    if bytes(data[pos:pos + 11]).split(b"\0")[0] == field:
        data[pos + 11] = kind[0]
        open(path, "wb").write(data)
        sys.exit(0)
sys.exit("no field %s" % field.decode())
PY
}

same() {  # same WHAT FILE EXPECTED_FILE
  cmp -s "$2" "$3" || fail "$1: $(cmp "$2" "$3" 2>&1 | head -1)"
}

# soon NAME TEXT: waits, polling often, until the pane shows TEXT (for the
# short windows of the tones).
soon() {
  local i
  for ((i = 0; i < 1000; i++)); do
    screen_of "$1" | grep -qF -- "$2" && return 0
    sleep 0.005
  done
  fail "$1: '$2' never appeared"
  return 1
}

confirm() {
  wait_for_text "$1" "$PROMPT" || return 1
  keys "$1" Enter
  e2e_wait 50 "[ \"\$(row_of $1 10)\" == '$PROMPT' ]" || fail "$1: second prompt not on row 10"
  keys "$1" Enter
}

# attempt WAIT SIGNAL NAME: one run, signalled at WAIT. Returns 2 when the
# signal missed a tone's window (the caller tries again), else 0.
attempt() {
  local wait=$1 sig=$2 name=$3 dir="$E2E_WORK/$3"
  mkdir -p "$dir"
  case $wait in
    box_open) python3 "$MAKE_TABLES" "$dir" --no-settings ;;
    *) python3 "$MAKE_TABLES" "$dir" --expected-settings "$E2E_WORK/$name.expected_ss" ;;
  esac
  [ "$wait" == box_type ] && set_kind "$dir/s_ss.dbf" SS_DPCNES N
  cp "$dir/s_ctr.dbf" "$E2E_WORK/$name.ctr"
  [ -e "$dir/s_ss.dbf" ] && cp "$dir/s_ss.dbf" "$E2E_WORK/$name.ss"

  start_run "$name" 25 '2>err.txt'
  local pid
  pid=$(pid_of "$name")
  case $wait in
    tone1) soon "$name" "$HEADER" ;;
    confirm2)
      wait_for_text "$name" "$PROMPT"
      keys "$name" Enter
      e2e_wait 50 "[ \"\$(row_of $name 10)\" == '$PROMPT' ]" || fail "$name: second prompt missing"
      ;;
    box_open) confirm "$name"; wait_for_text "$name" 'Open error: s_ss.dbf' ;;
    box_type) confirm "$name"; wait_for_text "$name" 'Data type error: SS_DPCNES' ;;
    tone2) confirm "$name"; soon "$name" "$UPDATED" ;;
  esac
  if ! kill -s "$sig" "$pid" 2>/dev/null; then
    [ "$wait" == tone2 ] && return 2   # the run had already ended
    fail "$name: the program was gone before the signal"
  fi
  # TERM and INT during the first tone end the run before its first prompt.
  if [ "$wait" == tone1 ] && [ "$sig" != HUP ]; then
    wait_for_end "$name"
    [ "$(row_of "$name" 9)" == "$PROMPT" ] && return 2
  fi
  wait_for_end "$name"
  # A run that ended just as the signal was sent was not reached by it.
  if [ "$wait" == tone2 ] && [ "$sig" != HUP ] && [ "$(cat "$dir/rc" 2>/dev/null)" == 0 ]; then
    return 2
  fi

  local want_rc=0
  [ "$sig" != HUP ] && want_rc=$((128 + $(kill -l "$sig")))
  expect_exit "$name" "$want_rc"
  expect_modes_restored "$name"
  local err
  err=$(cat "$(file_of "$name" err.txt)")
  case "$err" in *Error*) fail "$name: an error was reported: $err" ;; esac
  if [ "$sig" == HUP ]; then
    case $wait in
      tone1) want='KOVILTRA (16)' ;;
      confirm2) want='KOVILTRA (17)' ;;
      box_*) want='Cancelled at: ' ;;
      tone2) want='' ;;
    esac
    if [ -n "$want" ]; then
      case "$err" in *"$want"*) ;; *) fail "$name: no cancel trace with '$want': $err" ;; esac
    else
      [ -n "$err" ] && fail "$name: standard error: $err"
    fi
  fi

  same "$name: s_ctr.dbf" "$dir/s_ctr.dbf" "$E2E_WORK/$name.ctr"
  case $wait in
    box_open) [ -e "$dir/s_ss.dbf" ] && fail "$name: s_ss.dbf was created" ;;
    tone2) same "$name: s_ss.dbf" "$dir/s_ss.dbf" "$E2E_WORK/$name.expected_ss" ;;
    *) same "$name: s_ss.dbf" "$dir/s_ss.dbf" "$E2E_WORK/$name.ss" ;;
  esac
  tm kill-session -t "$name"
  return 0
}

for wait in tone1 confirm2 box_open box_type tone2; do
  for sig in TERM INT HUP; do
    hit=0
    for try in 1 2 3; do
      attempt "$wait" "$sig" "${wait}_${sig}_$try"
      if [ $? -ne 2 ]; then
        hit=1
        break
      fi
      echo "note: ${wait} ${sig}: the signal missed the tone, trying again"
    done
    [ $hit -eq 1 ] || fail "${wait} ${sig}: the signal never reached the tone"
  done
done

finish
