"""dBASE III family tables written from Python, standard library only.

One writer for every place that needs table files: the demo, the end-to-end
scenarios of both platforms and the seed corpus of the table fuzzer.

    table_bytes(fields, records, version=0x03, byte28=0)
        fields:  (name, kind, width, decimals) tuples
        records: one sequence of values per record, each a str (latin-1),
                 bytes (taken as they are) or None (blanks); numbers are
                 right-aligned, everything else left-aligned, cut to width
    control_table(period, flags), settings_table(dpcnes)
        the two tables of a run, as the demo and the scenarios use them
    field_of_first_record(data, name)
        the bytes of a field in record 1 of a table's bytes
"""
import struct

# Date of last update in the header: 2026-08-01, years counted from 1900.
LAST_UPDATE = (126, 8, 1)
HEADER_END = b"\x0d"
END_OF_FILE = b"\x1a"

CONTROL_FIELDS = [("CTR_MVM", "C", 6, 0), ("CTR_CAD", "C", 1, 0),
                  ("CTR_FPO", "C", 1, 0), ("CTR_BDP", "C", 1, 0),
                  ("CTR_PRD", "C", 1, 0), ("CTR_CRD", "C", 1, 0),
                  ("CTR_USR", "C", 10, 0)]

SETTINGS_FIELDS = [("SS_CODIGO", "C", 3, 0), ("SS_NOME", "C", 20, 0),
                   ("SS_DPCNES", "C", 5, 0), ("SS_ALIQ", "N", 6, 2)]


def _value_bytes(kind, width, value):
    if value is None:
        data = b""
    elif isinstance(value, (bytes, bytearray)):
        data = bytes(value)
    else:
        data = str(value).encode("latin-1")
    data = data[:width]
    if kind in ("N", "F"):
        return data.rjust(width, b" ")
    return data.ljust(width, b" ")


def table_bytes(fields, records, version=0x03, byte28=0):
    """The whole table file: header, field descriptors, records, end mark."""
    record_length = 1 + sum(f[2] for f in fields)
    header_length = 32 + 32 * len(fields) + 1
    out = bytearray(struct.pack("<B3BIHH", version, *LAST_UPDATE, len(records),
                                header_length, record_length))
    out += bytes(16) + bytes([byte28]) + bytes(3)
    for name, kind, width, decimals in fields:
        out += struct.pack("<11sc4xBB14x", name.encode("ascii"),
                           kind.encode("ascii"), width, decimals)
    out += HEADER_END
    for values in records:
        if len(values) != len(fields):
            raise ValueError("a record has %d values for %d fields" % (len(values), len(fields)))
        out += b" "
        for (_, kind, width, _), value in zip(fields, values):
            out += _value_bytes(kind, width, value)
    out += END_OF_FILE
    return bytes(out)


def control_table(period="202608", flags="0FFFF", user="operador"):
    """s_ctr.dbf: one record with the period and the five stage flags."""
    if len(flags) != 5:
        raise ValueError("five stage flags, e.g. 0FFFF")
    return table_bytes(CONTROL_FIELDS, [[period] + list(flags) + [user]])


def settings_table(dpcnes="05.01"):
    """s_ss.dbf: two records; SS_DPCNES of record 1 is the one a run writes."""
    return table_bytes(SETTINGS_FIELDS, [["001", "Unidade central", dpcnes, "12.50"],
                                         ["002", "Unidade norte", "04.11", "7.25"]])


def field_of_first_record(data, wanted):
    """The bytes of field WANTED in record 1; KeyError when there is none."""
    header_length, = struct.unpack_from("<H", data, 8)
    offset = 1
    for pos in range(32, header_length - 1, 32):
        if data[pos] == HEADER_END[0]:
            break
        name = data[pos:pos + 11].split(b"\0")[0].decode("ascii")
        width = data[pos + 16]
        if name == wanted:
            start = header_length + offset
            return bytes(data[start:start + width])
        offset += width
    raise KeyError(wanted)
