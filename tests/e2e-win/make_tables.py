#!/usr/bin/env python3
"""Writes the two tables of a run into a directory: the control table s_ctr.dbf
and the settings table s_ss.dbf, in the dBASE III layout (version 0x03, one
record, end-of-file marker).

    make_tables.py DIR [--period 202608] [--flags 0FFFF] [--no-settings]
                       [--expected-settings FILE]

--expected-settings writes what s_ss.dbf must hold after a successful run:
the same bytes with "06.03" and five blanks in SS_DPCNES of record 1.
"""
import argparse
import os
import struct


def dbf(fields, record):
    """fields: list of (name, kind, width); record: dict name -> bytes."""
    header_len = 32 + 32 * len(fields) + 1
    record_len = 1 + sum(w for _, _, w in fields)
    out = bytearray(struct.pack("<BBBBIHH20x", 0x03, 126, 8, 15, 1, header_len, record_len))
    for name, kind, width in fields:
        out += struct.pack("<11sc4xBB14x", name.encode("ascii"), kind.encode("ascii"), width, 0)
    out += b"\r"
    body = bytearray(b" ")
    for name, _, width in fields:
        value = record.get(name, b"")
        body += value[:width].ljust(width, b" ")
    out += body + b"\x1a"
    return bytes(out)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("dir")
    ap.add_argument("--period", default="202608")
    ap.add_argument("--flags", default="0FFFF")
    ap.add_argument("--no-settings", action="store_true")
    ap.add_argument("--expected-settings")
    a = ap.parse_args()
    flags = a.flags.ljust(5)[:5]
    names = ["CTR_CAD", "CTR_FPO", "CTR_BDP", "CTR_PRD", "CTR_CRD"]
    ctr_fields = [("CTR_MVM", "C", 6)] + [(n, "C", 1) for n in names] + [("CTR_OBS", "C", 12)]
    ctr_record = {"CTR_MVM": a.period.encode("ascii"), "CTR_OBS": b"control rec"}
    for n, f in zip(names, flags):
        ctr_record[n] = f.encode("ascii")
    with open(os.path.join(a.dir, "s_ctr.dbf"), "wb") as fh:
        fh.write(dbf(ctr_fields, ctr_record))
    if not a.no_settings:
        ss_fields = [("SS_NOME", "C", 8), ("SS_DPCNES", "C", 10), ("SS_VERSAO", "C", 4)]
        ss_record = {"SS_NOME": b"NUV", "SS_DPCNES": b"05.99xyz", "SS_VERSAO": b"4.2"}
        with open(os.path.join(a.dir, "s_ss.dbf"), "wb") as fh:
            fh.write(dbf(ss_fields, ss_record))
        if a.expected_settings:
            ss_record["SS_DPCNES"] = b"06.03"
            with open(a.expected_settings, "wb") as fh:
                fh.write(dbf(ss_fields, ss_record))


if __name__ == "__main__":
    main()
