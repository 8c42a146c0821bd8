#!/usr/bin/env bash
# The terminal's modes are given back when the program is ended from outside:
# SIGTERM and SIGINT keep their effect (the process ends by the signal) after
# raw input, mouse reporting and the cursor have been restored; SIGHUP is the
# break signal and cancels the run at the key wait. Ctrl+C typed at a
# confirmation is an ordinary key.
# Usage: terminal_signals_e2e.sh PROGRAM SOURCE_DIR
set -uo pipefail
source "$2/tests/e2e/terminal_lib.sh" "$1"

PROMPT='Confirma <ENTER>. Cancela <ALT+C>.'

for sig in TERM INT; do
  name=sig_$sig
  start_run "$name" 25 '2>err.txt'
  wait_for_text "$name" "$PROMPT"
  kill -s "$sig" "$(pid_of "$name")"
  wait_for_end "$name"
  expect_exit "$name" "$((128 + $(kill -l "$sig")))"
  expect_modes_restored "$name"
  # The screen stays (the shell running the program may add its own notice).
  case "$(row_of "$name" 9)" in "$PROMPT"*) ;; *) fail "$name: prompt gone from row 9" ;; esac
done

start_run hangup 25 '2>err.txt'
wait_for_text hangup "$PROMPT"
kill -s HUP "$(pid_of hangup)"
wait_for_end hangup
expect_exit hangup 0
grep -q 'Cancelled at: INKEY (0)' "$(file_of hangup err.txt)" || fail "hangup: no cancel trace"
expect_modes_restored hangup

start_run ctrl_c 25 '2>err.txt'
wait_for_text ctrl_c "$PROMPT"
keys ctrl_c C-c
e2e_wait 50 "[ \"\$(row_of ctrl_c 10)\" == '$PROMPT' ]" || fail "ctrl_c: Ctrl+C did not answer the first confirmation"
expect_row ctrl_c 9 "$PROMPT"
keys ctrl_c Enter
wait_for_end ctrl_c
expect_exit ctrl_c 0
expect_modes_restored ctrl_c

finish
