#!/usr/bin/env bash
# Alt+C at the confirmations on a real terminal: the cancel trace goes to a
# redirected standard error and the screen keeps the prompt as its last text;
# with standard error on the terminal the trace lines show below the prompt,
# scrolling the screen when they pass the last row, and stay after the run.
# The terminal's modes are restored after a cancel.
# Usage: terminal_cancel_e2e.sh PROGRAM SOURCE_DIR
set -uo pipefail
source "$2/tests/e2e/terminal_lib.sh" "$1"

PROMPT='Confirma <ENTER>. Cancela <ALT+C>.'

# Standard error to a file, Alt+C at the first confirmation.
start_run redirected 25 '2>err.txt'
wait_for_text redirected "$PROMPT"
keys redirected M-c
wait_for_end redirected
expect_exit redirected 0
expect_eq "trace in the file" "$(od -An -c "$(file_of redirected err.txt)" | tr -s ' \n' ' ')" \
  "$(printf '\r\nCancelled at: INKEY (0)\r\n__WAIT (0) in ../../../wait\r\nKOVILTRA (16) in koviltra\r\n' | od -An -c | tr -s ' \n' ' ')"
expect_row redirected 9 "$PROMPT"
expect_row redirected 10 ""
expect_row redirected 11 ""
expect_modes_restored redirected

# Standard error on the terminal, Shift+Alt+C at the second confirmation.
start_run on_screen 25 ''
wait_for_text on_screen "$PROMPT"
keys on_screen Enter
e2e_wait 50 "[ \"\$(row_of on_screen 10)\" == '$PROMPT' ]" || fail "second prompt not on row 10"
keys on_screen M-C
wait_for_end on_screen
expect_exit on_screen 0
expect_row on_screen 10 "$PROMPT"
expect_row on_screen 11 'Cancelled at: INKEY (0)'
expect_row on_screen 12 '__WAIT (0) in ../../../wait'
expect_row on_screen 13 'KOVILTRA (17) in koviltra'
expect_row on_screen 14 ''
expect_row on_screen 6 ' Para o Processamento 2026/08 - DEPARA 06.03'
expect_modes_restored on_screen

# A terminal of 12 rows: the trace passes the last row and scrolls the
# screen; the run's own lines move up with it.
start_run short 12 ''
wait_for_text short "$PROMPT"
keys short Enter
e2e_wait 50 "[ \"\$(row_of short 10)\" == '$PROMPT' ]" || fail "second prompt not on row 10"
keys short M-c
wait_for_end short
expect_exit short 0
expect_row short 3 ' Para o Processamento 2026/08 - DEPARA 06.03'
expect_row short 6 "$PROMPT"
expect_row short 7 "$PROMPT"
expect_row short 8 'Cancelled at: INKEY (0)'
expect_row short 9 '__WAIT (0) in ../../../wait'
expect_row short 10 'KOVILTRA (17) in koviltra'
expect_row short 11 ''
expect_modes_restored short

finish
