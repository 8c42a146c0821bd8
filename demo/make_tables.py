#!/usr/bin/env python3
"""Writes the two tables of a koviltra run: the control table s_ctr.dbf and
the settings table s_ss.dbf, as dBASE III tables (version byte 0x03).

    make_tables.py DIR [--period 202608] [--flags 0FFFF] [--dpcnes 05.01]
                       [--no-settings] [--expected-settings FILE]
    make_tables.py --show FILE FIELD

--expected-settings writes, to FILE, the settings table as a successful run
leaves it: record 1's SS_DPCNES holding "06.03", every other byte the same.
--show prints a character field of record 1 between quotes.

Standard library only.
"""
import argparse
import os
import struct
import sys

LAST_UPDATE = (126, 8, 1)  # 2026-08-01, years counted from 1900


def table_bytes(fields, records):
    """fields: (name, kind, width, decimals); records: lists of texts."""
    record_length = 1 + sum(f[2] for f in fields)
    header_length = 32 + 32 * len(fields) + 1
    out = bytearray()
    out += struct.pack("<B3BIHH20x", 0x03, *LAST_UPDATE, len(records),
                       header_length, record_length)
    for name, kind, width, decimals in fields:
        out += struct.pack("<11sc4xBB14x", name.encode("ascii"),
                           kind.encode("ascii"), width, decimals)
    out += b"\x0d"
    for values in records:
        out += b" "
        for (name, kind, width, decimals), value in zip(fields, values):
            data = value.encode("latin-1")[:width]
            if kind == "N":
                out += data.rjust(width, b" ")
            else:
                out += data.ljust(width, b" ")
    out += b"\x1a"
    return bytes(out)


def control_table(period, flags):
    fields = [("CTR_MVM", "C", 6, 0), ("CTR_CAD", "C", 1, 0),
              ("CTR_FPO", "C", 1, 0), ("CTR_BDP", "C", 1, 0),
              ("CTR_PRD", "C", 1, 0), ("CTR_CRD", "C", 1, 0),
              ("CTR_USR", "C", 10, 0)]
    return table_bytes(fields, [[period] + list(flags) + ["operador"]])


def settings_table(dpcnes):
    fields = [("SS_CODIGO", "C", 3, 0), ("SS_NOME", "C", 20, 0),
              ("SS_DPCNES", "C", 5, 0), ("SS_ALIQ", "N", 6, 2)]
    records = [["001", "Unidade central", dpcnes, "12.50"],
               ["002", "Unidade norte", "04.11", "7.25"]]
    return table_bytes(fields, records)


def field_of_first_record(path, wanted):
    with open(path, "rb") as f:
        data = f.read()
    header_length, = struct.unpack_from("<H", data, 8)
    offset = 1
    for pos in range(32, header_length - 1, 32):
        if data[pos] == 0x0D:
            break
        name = data[pos:pos + 11].split(b"\0")[0].decode("ascii")
        width = data[pos + 16]
        if name == wanted:
            start = header_length + offset
            return data[start:start + width].decode("latin-1")
        offset += width
    raise SystemExit("no field %s in %s" % (wanted, path))


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--show":
        print('"%s"' % field_of_first_record(sys.argv[2], sys.argv[3]))
        return
    parser = argparse.ArgumentParser()
    parser.add_argument("dir")
    parser.add_argument("--period", default="202608")
    parser.add_argument("--flags", default="0FFFF")
    parser.add_argument("--dpcnes", default="05.01")
    parser.add_argument("--no-settings", action="store_true")
    parser.add_argument("--expected-settings")
    args = parser.parse_args()
    if len(args.flags) != 5:
        raise SystemExit("--flags takes five characters, e.g. 0FFFF")
    os.makedirs(args.dir, exist_ok=True)
    write(os.path.join(args.dir, "s_ctr.dbf"), control_table(args.period, args.flags))
    if not args.no_settings:
        write(os.path.join(args.dir, "s_ss.dbf"), settings_table(args.dpcnes))
    if args.expected_settings:
        write(args.expected_settings, settings_table("06.03"))


if __name__ == "__main__":
    main()
