#!/usr/bin/env bash
# A file-size limit below the end of the settings table's first record
# (ulimit -f 0): the commit's write fails, and the run says so with the write
# error box (Quit its only answer) instead of being ended by the file-size
# signal. Quit ends it with exit status 1, the terminal's modes given back and
# the table unchanged.
# Standard error stays on the terminal: under the limit a file could not take
# the report either.
# Usage: reliability_file_size_e2e.sh PROGRAM SOURCE_DIR
set -uo pipefail
source "$2/tests/e2e/terminal_lib.sh" "$1"
MAKE_TABLES="$2/demo/make_tables.py"

PROMPT='Confirma <ENTER>. Cancela <ALT+C>.'
MESSAGE='Write error: s_ss.dbf'

dir="$E2E_WORK/limit"
python3 "$MAKE_TABLES" "$dir"
cp "$dir/s_ss.dbf" "$E2E_WORK/ss_before"
start_run limit 25 '' 'ulimit -f 0;'
wait_for_text limit "$PROMPT"
keys limit Enter
e2e_wait 50 "[ \"\$(row_of limit 10)\" == '$PROMPT' ]" || fail "limit: second prompt not on row 10"
keys limit Enter
if wait_for_text limit "$MESSAGE"; then
  # A failed commit can only be given up: Quit alone.
  expect_row limit 13 "                  │                   Quit                   │"
  keys limit Q
fi
wait_for_end limit
expect_exit limit 1
# The report on standard error, which is the terminal here.
screen_of limit | grep -qF "Error DBFNTX/1011  $MESSAGE" || {
  fail "limit: no write error report on the terminal"
  screen_of limit
}
screen_of limit | grep -qF 'Atualizado' && fail "limit: the run says the version was stored"
cmp -s "$dir/s_ss.dbf" "$E2E_WORK/ss_before" || fail "limit: s_ss.dbf changed"
expect_modes_restored limit

finish
