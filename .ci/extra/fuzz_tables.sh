#!/usr/bin/env bash
# Builds the table-open fuzz target with clang and the address and
# undefined-behaviour sanitizers and runs it for about 30 seconds, starting
# from a few valid tables.
set -euo pipefail
cd "$(dirname "$0")/../.."

cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DKOVILTRA_FUZZ=ON \
  -DKOVILTRA_TESTS=OFF -DKOVILTRA_BENCH=OFF >/dev/null
cmake --build build-fuzz --target table_open_fuzz

corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
# Seeds: two bytes of memo length, the memo file, then the table.
python3 - "$corpus" <<'PY'
import os, struct, sys
sys.path.insert(0, "scripts")
from dbf_tables import table_bytes
out = sys.argv[1]
fields = [('SS_CODIGO', 'C', 4, 0), ('SS_DPCNES', 'C', 10, 0), ('SS_QTD', 'N', 5, 2),
          ('SS_DATA', 'D', 8, 0), ('SS_OK', 'L', 1, 0)]
note = [('NOTE', 'M', 10, 0)]
rec = ['0001', '05.02', '1.50', '20260801', 'T']
seeds = {
    'plain': (b'', table_bytes(fields, [rec, rec])),
    'empty': (b'', table_bytes(fields, [])),
    'dbt': (b'\0' * 512 + b'memo\x1a\x1a', table_bytes(fields + note, [rec + [b'         1']], 0x83)),
    'fpt': (b'\0' * 6 + b'\0\x40' + b'\0' * 504 + b'\0\0\0\1\0\0\0\4memo',
            table_bytes(fields + note, [rec + [b'         8']], 0xF5)),
    'vfp': (b'\0' * 6 + b'\0\x40' + b'\0' * 504,
            table_bytes(fields + [('NOTE', 'M', 4, 0)], [rec + [b'\0\0\0\0']], 0x30, byte28=2)),
}
for name, (memo, tab) in seeds.items():
    with open(os.path.join(out, name), 'wb') as f:
        f.write(struct.pack('<H', len(memo)) + memo + tab)
PY
echo "== table_open_fuzz (30 s)"
build-fuzz/fuzz/table_open_fuzz -max_total_time=30 -max_len=4096 \
  -artifact_prefix=build-fuzz/table_open_fuzz- -print_final_stats=1 "$corpus"
