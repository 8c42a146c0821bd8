#!/usr/bin/env bash
# A missing settings table on a real terminal: the error report's box in
# bright white on red with " Quit " highlighted in bright white on blue,
# answered with Q (exit 1, the message and trace on standard error); and the
# same run started with //NOALERT, which draws no box and ends with 1 at once.
# Usage: run_error_report_e2e.sh PROGRAM SOURCE_DIR
set -uo pipefail
source "$2/tests/e2e/terminal_lib.sh" "$1"
MAKE_TABLES="$2/demo/make_tables.py"

PROMPT='Confirma <ENTER>. Cancela <ALT+C>.'
MESSAGE='Error DBFNTX/1001  Open error: s_ss.dbf'
TRACE=$'\r\nError DBFNTX/1001  Open error: s_ss.dbf (DOS Error 2)\r\nCalled from DBUSEAREA(0)  \r\nCalled from KOVILTRA(49)  '

confirm() {
  wait_for_text "$1" "$PROMPT" || return 1
  keys "$1" Enter
  e2e_wait 50 "[ \"\$(row_of $1 10)\" == '$PROMPT' ]" || fail "$1: second prompt not on row 10"
  keys "$1" Enter
}

# expect_file_is WHAT FILE BYTES: the file holds exactly these bytes.
expect_file_is() {
  printf '%s' "$3" | cmp -s - "$2" || fail "$1: got $(od -An -c "$2" | tr -s ' \n' ' ')"
}

# --- the box, answered Quit -------------------------------------------------
dir="$E2E_WORK/box"
python3 "$MAKE_TABLES" "$dir" --no-settings
cp "$dir/s_ctr.dbf" "$E2E_WORK/box.ctr_before"
start_run box 25 '2>err.txt'
confirm box
if wait_for_text box "$MESSAGE"; then
  expect_eq "box: message row" "$(row_of box 10)" \
    "Confirma <ENTER>. │ $MESSAGE │"
  expect_eq "box: suffix row" "$(row_of box 11)" \
    "                  │              (DOS Error 2)              │"
  expect_eq "box: button row" "$(row_of box 13)" \
    "                  │        Quit    Retry    Default         │"
  expect_eq "box: frame colour" "$(colour_at box 9 18)" "97 41"
  expect_eq "box: message colour" "$(colour_at box 10 20)" "97 41"
  expect_eq "box: blank inside" "$(colour_at box 12 40)" "97 41"
  for col in 26 31; do
    expect_eq "box: highlighted Quit, column $col" "$(colour_at box 13 $col)" "97 44"
  done
  expect_eq "box: Retry" "$(colour_at box 13 35)" "97 41"
  expect_eq "box: Default" "$(colour_at box 13 44)" "97 41"
  expect_eq "box: outside" "$(colour_at box 6 10)" "37 40"
  keys box Q
fi
wait_for_end box
expect_exit box 1
expect_file_is "box: standard error" "$dir/err.txt" "$TRACE"
# The box is gone and the screen under it is back.
expect_row box 9 "$PROMPT"
expect_row box 10 "$PROMPT"
expect_row box 13 ''
cmp -s "$dir/s_ctr.dbf" "$E2E_WORK/box.ctr_before" || fail "box: s_ctr.dbf changed"
[ -e "$dir/s_ss.dbf" ] && fail "box: s_ss.dbf was created"
expect_modes_restored box

# --- //NOALERT: no box, straight to Quit -------------------------------------
dir="$E2E_WORK/noalert"
python3 "$MAKE_TABLES" "$dir" --no-settings
start_run noalert 25 '//NOALERT 2>err.txt'
confirm noalert
wait_for_end noalert
expect_exit noalert 1
expect_file_is "noalert: standard error" "$dir/err.txt" "$TRACE"
screen_of noalert | grep -qF 'Quit' && fail "noalert: a box was drawn"
expect_row noalert 9 "$PROMPT"
expect_row noalert 10 "$PROMPT"
for row in 11 12 13 14 15 16; do expect_row noalert $row ''; done
expect_modes_restored noalert

finish
