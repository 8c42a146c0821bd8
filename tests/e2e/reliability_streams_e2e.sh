#!/usr/bin/env bash
# The real program with its standard streams taken away, and with its tables
# held by another process:
# - input, output and error closed: the update is made and nothing else is
#   written into the tables; with a failure report, the report is lost but
#   no table receives it, and no table sits on descriptor 0, 1 or 2;
# - standard error a pipe whose reader has gone: the failure report cannot be
#   written, the run still ends with exit status 1 (no broken-pipe death);
# - a table locked by another process: the open fails silently, the name's
#   box follows, nothing is written; once the lock is gone a run succeeds.
# Usage: reliability_streams_e2e.sh PROGRAM SOURCE_DIR
set -uo pipefail
source "$2/tests/e2e/terminal_lib.sh" "$1"
MAKE_TABLES="$2/demo/make_tables.py"

PROMPT='Confirma <ENTER>. Cancela <ALT+C>.'
NO_FIELD='Error BASE/1003  Variable does not exist: SS_DPCNES'

confirm() {
  wait_for_text "$1" "$PROMPT" || return 1
  keys "$1" Enter
  e2e_wait 50 "[ \"\$(row_of $1 10)\" == '$PROMPT' ]" || fail "$1: second prompt not on row 10"
  keys "$1" Enter
}

# tables NAME [make_tables options]: the tables of a run, with copies of them
# as they were (NAME.ctr, NAME.ss) and as a successful run leaves them
# (NAME.expected_ss).
tables() {
  local name=$1
  shift
  python3 "$MAKE_TABLES" "$E2E_WORK/$name" "$@" --expected-settings "$E2E_WORK/$name.expected_ss"
  cp "$E2E_WORK/$name/s_ctr.dbf" "$E2E_WORK/$name.ctr"
  cp "$E2E_WORK/$name/s_ss.dbf" "$E2E_WORK/$name.ss"
}

# rename_field FILE OLD NEW: renames a field in a table's descriptors.
rename_field() {
  python3 - "$@" <<'PY'
import sys
path, old, new = sys.argv[1], sys.argv[2].encode(), sys.argv[3].encode()
data = bytearray(open(path, "rb").read())
header_length = data[8] | data[9] << 8
for pos in range(32, header_length - 1, 32):
    if data[pos] == 0x0D:
        break
    if bytes(data[pos:pos + 11]).split(b"\0")[0] == old:
        data[pos:pos + 11] = new.ljust(11, b"\0")
        open(path, "wb").write(data)
        sys.exit(0)
sys.exit("no field %s" % old.decode())
PY
}

same() {  # same WHAT FILE EXPECTED_FILE
  cmp -s "$2" "$3" || fail "$1: $(cmp "$2" "$3" 2>&1 | head -1)"
}

# No descriptor 0 to 2 of the running program is a table, and the settings
# table is open on a descriptor above them.
check_descriptors() {
  local name=$1 pid fd target ss_fd=""
  pid=$(pid_of "$name")
  for fd in /proc/"$pid"/fd/*; do
    target=$(readlink "$fd") || continue
    case "$target" in
      *.dbf)
        [ "${fd##*/}" -le 2 ] && fail "$name: $target on descriptor ${fd##*/}"
        case "$target" in */s_ss.dbf) ss_fd=${fd##*/} ;; esac
        ;;
    esac
  done
  [ -n "$ss_fd" ] || fail "$name: s_ss.dbf is not open while the box waits"
}

# --- every standard stream closed: the update -------------------------------
tables closed_ok
start_run closed_ok 25 '0<&- 1>&- 2>&-'
confirm closed_ok
wait_for_end closed_ok
expect_exit closed_ok 0
expect_row closed_ok 14 ' Finalizado com SUCESSO'
same "closed_ok: s_ss.dbf" "$(file_of closed_ok s_ss.dbf)" "$E2E_WORK/closed_ok.expected_ss"
same "closed_ok: s_ctr.dbf" "$(file_of closed_ok s_ctr.dbf)" "$E2E_WORK/closed_ok.ctr"
expect_modes_restored closed_ok

# --- every standard stream closed: a failure report with the table open ------
tables closed_fail
rename_field "$(file_of closed_fail s_ss.dbf)" SS_DPCNES SS_OUTRO
cp "$(file_of closed_fail s_ss.dbf)" "$E2E_WORK/closed_fail.ss"
start_run closed_fail 25 '0<&- 1>&- 2>&-'
confirm closed_fail
if wait_for_text closed_fail "$NO_FIELD"; then
  check_descriptors closed_fail
  keys closed_fail q
fi
wait_for_end closed_fail
expect_exit closed_fail 1
same "closed_fail: s_ss.dbf" "$(file_of closed_fail s_ss.dbf)" "$E2E_WORK/closed_fail.ss"
same "closed_fail: s_ctr.dbf" "$(file_of closed_fail s_ctr.dbf)" "$E2E_WORK/closed_fail.ctr"
[ -e "$(file_of closed_fail pq_out.log)" ] && fail "closed_fail: an internal-error log was written"
expect_modes_restored closed_fail

# --- standard error a pipe nobody reads ---------------------------------------
# The wrapper puts the write end of a pipe whose read end is closed on
# descriptor 2, gives the broken-pipe signal its default effect again, and
# becomes the program.
tables dead_pipe
rename_field "$(file_of dead_pipe s_ss.dbf)" SS_DPCNES SS_OUTRO
cp "$(file_of dead_pipe s_ss.dbf)" "$E2E_WORK/dead_pipe.ss"
cat > "$E2E_WORK/dead_pipe.py" <<'PY'
import os, signal, sys
r, w = os.pipe()
os.close(r)
os.dup2(w, 2)
os.close(w)
signal.signal(signal.SIGPIPE, signal.SIG_DFL)
os.execv(sys.argv[1], sys.argv[1:])
PY
E2E_REAL_BIN=$E2E_BIN
E2E_BIN=python3
start_run dead_pipe 25 "\"$E2E_WORK/dead_pipe.py\" \"$E2E_REAL_BIN\""
E2E_BIN=$E2E_REAL_BIN
confirm dead_pipe
if wait_for_text dead_pipe "$NO_FIELD"; then
  keys dead_pipe q
fi
wait_for_end dead_pipe
expect_exit dead_pipe 1
same "dead_pipe: s_ss.dbf" "$(file_of dead_pipe s_ss.dbf)" "$E2E_WORK/dead_pipe.ss"
same "dead_pipe: s_ctr.dbf" "$(file_of dead_pipe s_ctr.dbf)" "$E2E_WORK/dead_pipe.ctr"
expect_modes_restored dead_pipe

# --- a table locked by another process ---------------------------------------
# hold FILE READY: locks FILE exclusively (flock, as the program does) in a
# process of its own until it is killed; READY appears once the lock is held.
hold() {
  python3 -c '
import fcntl, sys, time
f = open(sys.argv[1], "r+b")
fcntl.flock(f, fcntl.LOCK_EX | fcntl.LOCK_NB)
open(sys.argv[2], "w").close()
time.sleep(600)
' "$1" "$2" &
  HOLDER=$!
  e2e_wait 50 "[ -e '$2' ]" || fail "the lock on $1 was not taken"
}

for table in s_ctr s_ss; do
  case $table in
    s_ctr) missing=CTR_MVM line=31 ;;
    s_ss) missing=SS_DPCNES line=50 ;;
  esac
  name=held_$table
  tables "$name"
  hold "$(file_of "$name" "$table.dbf")" "$E2E_WORK/$name.locked"
  start_run "$name" 25 '2>err.txt'
  confirm "$name"
  message="Error BASE/1003  Variable does not exist: $missing"
  if wait_for_text "$name" "$message"; then
    screen_of "$name" | grep -qF 'Open error' && fail "$name: the open was reported"
    keys "$name" r   # retrying the lookup cannot open the table
    sleep 0.3
    wait_for_text "$name" "$message"
    keys "$name" q
  fi
  wait_for_end "$name"
  kill "$HOLDER" 2>/dev/null
  wait "$HOLDER" 2>/dev/null
  expect_exit "$name" 1
  printf '\r\n%s\r\nCalled from KOVILTRA(%s)  ' "$message" "$line" |
    cmp -s - "$(file_of "$name" err.txt)" || fail "$name: standard error: $(cat -A "$(file_of "$name" err.txt)")"
  same "$name: s_ss.dbf" "$(file_of "$name" s_ss.dbf)" "$E2E_WORK/$name.ss"
  same "$name: s_ctr.dbf" "$(file_of "$name" s_ctr.dbf)" "$E2E_WORK/$name.ctr"

  # The lock is gone: the next run in the same directory makes the update.
  tm kill-session -t "$name"
  (cd "$E2E_WORK/$name" && rm -f pid rc before after err.txt)
  start_run "$name" 25 '2>err.txt'
  confirm "$name"
  wait_for_end "$name"
  expect_exit "$name" 0
  same "$name again: s_ss.dbf" "$(file_of "$name" s_ss.dbf)" "$E2E_WORK/$name.expected_ss"
  same "$name again: s_ctr.dbf" "$(file_of "$name" s_ctr.dbf)" "$E2E_WORK/$name.ctr"
  [ -s "$(file_of "$name" err.txt)" ] && fail "$name again: standard error: $(cat "$(file_of "$name" err.txt)")"
done

finish
