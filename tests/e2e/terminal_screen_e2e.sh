#!/usr/bin/env bash
# The program on a real terminal (a tmux pane): the opening screen with its
# colours, the prompts on rows 9 and 10, a key echoed, the installation notice
# when there are no tables, and the terminal given back as it was found.
# Standard input and output are redirected: screen and keys are the
# terminal's own.
# Usage: terminal_screen_e2e.sh PROGRAM SOURCE_DIR
set -uo pipefail
source "$2/tests/e2e/terminal_lib.sh" "$1"

PROMPT='Confirma <ENTER>. Cancela <ALT+C>.'

start_run screen 25 '</dev/null >stdout.txt 2>stderr.txt'
wait_for_text screen "$PROMPT"
expect_row screen 2 ' PLOM/TRIVA/HELUN/BOSKI'
expect_row screen 4 ' Ajusta DEPARA do NUV'
expect_row screen 6 ' Para o Processamento 2026/08 - DEPARA 06.03'
expect_row screen 9 "$PROMPT"
expect_eq "cursor after the first prompt" "$(pane_flag screen cursor_x),$(pane_flag screen cursor_y)" "34,9"
expect_eq "cursor visible while waiting" "$(pane_flag screen cursor_flag)" 1
# Light grey on black, the standard colour.
expect_eq "colour of the banner" "$(colour_at screen 2 1)" "37 40"
expect_eq "colour of the prompt" "$(colour_at screen 9 0)" "37 40"
# Mouse reporting is on while the program runs, the screen is the normal one.
expect_eq "mouse reporting while running" \
  "$(pane_flag screen mouse_button_flag)$(pane_flag screen mouse_sgr_flag)" "11"
expect_eq "alternate screen" "$(pane_flag screen alternate_on)" 0

keys screen Enter
wait_for_text screen "$PROMPT" 
e2e_wait 50 "[ \"\$(row_of screen 10)\" == '$PROMPT' ]" || fail "second prompt not on row 10"
expect_row screen 9 "$PROMPT"   # Enter is not echoed
keys screen 'é'
wait_for_end screen
expect_row screen 10 "${PROMPT}é"
expect_row screen 12 ' * * * * * * A t e n c a o * * * * * *'
expect_row screen 14 ' Instalacao do NUV com problema. Sem S_CTR.DBF'
expect_row screen 16 ' Rotina Cancelada'
expect_exit screen 0
expect_modes_restored screen
# What the run wrote stays on the terminal.
expect_row screen 2 ' PLOM/TRIVA/HELUN/BOSKI'
[ -s "$(file_of screen stdout.txt)" ] && fail "something was written to standard output"
[ -s "$(file_of screen stderr.txt)" ] && fail "something was written to standard error"

# A control table that is no table: the error report's box, framed with the
# single-line box characters; its Quit (typed as Q) ends the run with 1.
mkdir -p "$E2E_WORK/alert"
printf 'not a table at all' > "$E2E_WORK/alert/s_ctr.dbf"
start_run alert 25 '2>err.txt'
wait_for_text alert "$PROMPT"
keys alert Enter
e2e_wait 50 "[ \"\$(row_of alert 10)\" == '$PROMPT' ]" || fail "alert: second prompt not on row 10"
keys alert Enter
if wait_for_text alert 'Quit'; then
  box=$(screen_of alert)
  # Patterns in UTF-8 whatever the locale of the test.
  LC_ALL=C.UTF-8 grep -qE '┌─+┐' <<<"$box" || fail "alert: no top edge ┌─┐ in the box"
  LC_ALL=C.UTF-8 grep -qE '└─+┘' <<<"$box" || fail "alert: no bottom edge └─┘ in the box"
  LC_ALL=C.UTF-8 grep -qE '│ +Quit +Retry +Default +│' <<<"$box" || fail "alert: buttons not between │ edges"
  keys alert Q
  wait_for_end alert
  expect_exit alert 1
  expect_modes_restored alert
fi

finish
