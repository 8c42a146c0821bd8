#!/usr/bin/env bash
# Keys typed while the closing tone sounds (after the success screen, or after
# a notice) are not the program's: they wait in the terminal's input queue and
# the shell reads them once the run has ended.
# Usage: terminal_tone_keys_e2e.sh PROGRAM SOURCE_DIR
set -uo pipefail
source "$2/tests/e2e/terminal_lib.sh" "$1"
MAKE_TABLES="$2/demo/make_tables.py"

PROMPT='Confirma <ENTER>. Cancela <ALT+C>.'
UPDATED='Atualizado DEPARA 06.03'
NOTICE='Instalacao do NUV com problema'

# soon NAME TEXT: waits, polling often, until the pane shows TEXT (for the
# short window of the tone).
soon() {
  local i
  for ((i = 0; i < 1000; i++)); do
    screen_of "$1" | grep -qF -- "$2" && return 0
    sleep 0.005
  done
  fail "$1: '$2' never appeared"
  return 1
}

# attempt CASE NAME: one run; types "xyz" as soon as the last text shows,
# while the tone sounds, then Enter once the run has ended. Returns 2 when
# the run had ended before the keys were typed (the caller tries again).
attempt() {
  local case=$1 name=$2 dir="$E2E_WORK/$2" last
  mkdir -p "$dir"
  if [ "$case" == updated ]; then
    python3 "$MAKE_TABLES" "$dir"
    last=$UPDATED
  else
    last=$NOTICE
  fi
  start_run "$name" 25 '2>err.txt' '' 'IFS= read -r line; printf "%s" "$line" > got'
  wait_for_text "$name" "$PROMPT" || return 0
  keys "$name" Enter
  e2e_wait 50 "[ \"\$(row_of $name 10)\" == '$PROMPT' ]" || fail "$name: second prompt not on row 10"
  keys "$name" Enter
  soon "$name" "$last" || return 0
  keys "$name" -l xyz
  [ -e "$dir/rc" ] && return 2
  wait_for_end "$name" || return 0
  expect_exit "$name" 0
  keys "$name" Enter
  e2e_wait 50 "[ -e '$dir/got' ]" || fail "$name: the shell's read did not end"
  expect_eq "$name: what the shell read" "$(cat "$dir/got" 2>/dev/null)" xyz
  [ -s "$dir/err.txt" ] && fail "$name: standard error: $(cat "$dir/err.txt")"
  tm kill-session -t "$name"
  return 0
}

for case in updated notice; do
  hit=0
  for try in 1 2 3; do
    attempt "$case" "${case}_$try"
    if [ $? -ne 2 ]; then
      hit=1
      break
    fi
    echo "note: $case: the run ended before the keys were typed, trying again"
  done
  [ $hit -eq 1 ] || fail "$case: the keys never reached the tone"
done

finish
