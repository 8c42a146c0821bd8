#!/usr/bin/env bash
# The whole run on a real terminal with real tables: the update of the
# settings table, and the calculation notice that leaves both tables as they
# were. The files are compared byte for byte with what they must hold,
# computed independently by demo/make_tables.py.
# Usage: run_update_e2e.sh PROGRAM SOURCE_DIR
set -uo pipefail
source "$2/tests/e2e/terminal_lib.sh" "$1"
MAKE_TABLES="$2/demo/make_tables.py"

PROMPT='Confirma <ENTER>. Cancela <ALT+C>.'

# confirm NAME: answers both confirmations.
confirm() {
  wait_for_text "$1" "$PROMPT" || return 1
  keys "$1" Enter
  e2e_wait 50 "[ \"\$(row_of $1 10)\" == '$PROMPT' ]" || fail "$1: second prompt not on row 10"
  keys "$1" Enter
}

# expect_bytes WHAT ACTUAL_FILE EXPECTED_FILE
expect_bytes() {
  cmp -s "$2" "$3" || fail "$1: $(cmp "$2" "$3" 2>&1 | head -1)"
}

# --- the update -------------------------------------------------------------
dir="$E2E_WORK/update"
python3 "$MAKE_TABLES" "$dir" --period 202608 --flags 0FFFF --dpcnes 05.01 \
  --expected-settings "$E2E_WORK/update.expected_ss"
cp "$dir/s_ctr.dbf" "$E2E_WORK/update.ctr_before"
cp "$dir/s_ss.dbf" "$E2E_WORK/update.ss_before"
start_run update 25 '2>err.txt'
confirm update
wait_for_end update
expect_exit update 0
expect_row update 6 ' Para o Processamento 2026/08 - DEPARA 06.03'
expect_row update 12 ''
expect_row update 14 ' Finalizado com SUCESSO'
expect_row update 16 ' Atualizado DEPARA 06.03'
expect_bytes "update: s_ss.dbf" "$dir/s_ss.dbf" "$E2E_WORK/update.expected_ss"
expect_bytes "update: s_ctr.dbf" "$dir/s_ctr.dbf" "$E2E_WORK/update.ctr_before"
cmp -s "$dir/s_ss.dbf" "$E2E_WORK/update.ss_before" && fail "update: s_ss.dbf was not changed"
[ -s "$dir/err.txt" ] && fail "update: standard error: $(cat "$dir/err.txt")"
[ -e "$dir/pq_out.log" ] && fail "update: an internal-error log was written"
expect_modes_restored update

# --- the calculation notice -------------------------------------------------
dir="$E2E_WORK/done"
python3 "$MAKE_TABLES" "$dir" --period 202608 --flags 1FFFF --dpcnes 05.01
cp "$dir/s_ctr.dbf" "$E2E_WORK/done.ctr_before"
cp "$dir/s_ss.dbf" "$E2E_WORK/done.ss_before"
start_run done 25 '2>err.txt'
confirm done
wait_for_end done
expect_exit done 0
expect_row done 12 ' * * * * * * A t e n c a o * * * * * *'
expect_row done 14 ' Calculo do credito realizado. Restaure posicao antes do Valor Bruto.'
expect_row done 16 ' Rotina Cancelada'
expect_row done 18 ''
expect_bytes "done: s_ss.dbf" "$dir/s_ss.dbf" "$E2E_WORK/done.ss_before"
expect_bytes "done: s_ctr.dbf" "$dir/s_ctr.dbf" "$E2E_WORK/done.ctr_before"
[ -s "$dir/err.txt" ] && fail "done: standard error: $(cat "$dir/err.txt")"
expect_modes_restored done

finish
