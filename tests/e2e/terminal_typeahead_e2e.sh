#!/usr/bin/env bash
# Keys typed before the confirmations, while the opening screen is drawn and
# the tone sounds, are taken in the order typed: two keys answer both
# confirmations; Alt+C cancels at the first confirmation after its prompt is
# shown; an Esc and a "c" typed apart are two keys, not Alt+C.
# Usage: terminal_typeahead_e2e.sh PROGRAM SOURCE_DIR
set -uo pipefail
source "$2/tests/e2e/terminal_lib.sh" "$1"

PROMPT='Confirma <ENTER>. Cancela <ALT+C>.'
HEADER='Para o Processamento 2026/08'

# Typed as soon as the header shows: the tone (about half a second) is
# sounding.
start_run two_keys 25 '2>err.txt'
wait_for_text two_keys "$HEADER" 50
keys two_keys a b
wait_for_end two_keys
expect_row two_keys 9 "${PROMPT}a"
expect_row two_keys 10 "${PROMPT}b"
expect_row two_keys 14 ' Instalacao do NUV com problema. Sem S_CTR.DBF'
expect_exit two_keys 0
expect_modes_restored two_keys

start_run alt_c 25 '2>err.txt'
wait_for_text alt_c "$HEADER" 50
keys alt_c M-c
wait_for_end alt_c
expect_row alt_c 9 "$PROMPT"
expect_row alt_c 10 ""
grep -q 'KOVILTRA (16) in koviltra' "$(file_of alt_c err.txt)" || fail "alt_c: trace does not name line 16"
expect_exit alt_c 0
expect_modes_restored alt_c

start_run esc_then_c 25 '2>err.txt'
wait_for_text esc_then_c "$HEADER" 50
keys esc_then_c Escape
sleep 0.4
keys esc_then_c c
wait_for_end esc_then_c
expect_row esc_then_c 9 "$PROMPT"        # Esc is not echoed
expect_row esc_then_c 10 "${PROMPT}c"
[ -s "$(file_of esc_then_c err.txt)" ] && fail "esc_then_c: the run was cancelled"
expect_exit esc_then_c 0

finish
