#!/usr/bin/env python3
"""Writes the two tables of a koviltra run: the control table s_ctr.dbf and
the settings table s_ss.dbf, as dBASE III tables (version byte 0x03).

    make_tables.py DIR [--period 202608] [--flags 0FFFF] [--dpcnes 05.01]
                       [--no-settings] [--expected-settings FILE]
    make_tables.py --show FILE FIELD

--expected-settings writes, to FILE, the settings table as a successful run
leaves it: record 1's SS_DPCNES holding "06.03", every other byte the same.
--show prints a character field of record 1 between quotes.

Standard library only; the table layout is scripts/dbf_tables.py's.
"""
import argparse
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts"))
import dbf_tables  # noqa: E402


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--show":
        with open(sys.argv[2], "rb") as f:
            data = f.read()
        try:
            value = dbf_tables.field_of_first_record(data, sys.argv[3])
        except KeyError:
            raise SystemExit("no field %s in %s" % (sys.argv[3], sys.argv[2]))
        print('"%s"' % value.decode("latin-1"))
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
    write(os.path.join(args.dir, "s_ctr.dbf"), dbf_tables.control_table(args.period, args.flags))
    if not args.no_settings:
        write(os.path.join(args.dir, "s_ss.dbf"), dbf_tables.settings_table(args.dpcnes))
    if args.expected_settings:
        write(args.expected_settings, dbf_tables.settings_table("06.03"))


if __name__ == "__main__":
    main()
