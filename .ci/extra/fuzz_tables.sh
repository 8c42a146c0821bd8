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
out = sys.argv[1]
def table(version, fields, records, byte28=0):
    header_len = 32 + 32 * len(fields) + 1
    rec_len = 1 + sum(f[2] for f in fields)
    h = struct.pack('<B3BIHH', version, 126, 8, 1, len(records), header_len, rec_len)
    h = h.ljust(28, b'\0') + bytes([byte28]) + b'\0\0\0'
    for name, kind, length, dec in fields:
        h += name.encode().ljust(11, b'\0') + kind.encode() + b'\0' * 4 + bytes([length, dec]) + b'\0' * 14
    h += b'\r'
    for r in records:
        h += b' ' + r
    return h + b'\x1a'
fields = [('SS_CODIGO', 'C', 4, 0), ('SS_DPCNES', 'C', 10, 0), ('SS_QTD', 'N', 5, 2),
          ('SS_DATA', 'D', 8, 0), ('SS_OK', 'L', 1, 0)]
rec = b'0001' + b'05.02     ' + b' 1.50' + b'20260801' + b'T'
seeds = {
    'plain': (b'', table(0x03, fields, [rec, rec])),
    'empty': (b'', table(0x03, fields, [])),
    'dbt': (b'\0' * 512 + b'memo\x1a\x1a', table(0x83, fields + [('NOTE', 'M', 10, 0)], [rec + b'         1'])),
    'fpt': (b'\0' * 6 + b'\0\x40' + b'\0' * 504 + b'\0\0\0\1\0\0\0\4memo',
            table(0xF5, fields + [('NOTE', 'M', 10, 0)], [rec + b'         8'])),
    'vfp': (b'\0' * 6 + b'\0\x40' + b'\0' * 504, table(0x30, fields + [('NOTE', 'M', 4, 0)], [rec + b'\0\0\0\0'], 2)),
}
for name, (memo, tab) in seeds.items():
    with open(os.path.join(out, name), 'wb') as f:
        f.write(struct.pack('<H', len(memo)) + memo + tab)
PY
echo "== table_open_fuzz (30 s)"
build-fuzz/fuzz/table_open_fuzz -max_total_time=30 -max_len=4096 \
  -artifact_prefix=build-fuzz/table_open_fuzz- -print_final_stats=1 "$corpus"
