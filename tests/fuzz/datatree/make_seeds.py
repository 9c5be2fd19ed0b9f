#!/usr/bin/env python3
"""Writes the seed corpus of the tagged data fuzz targets (run from anywhere)."""
import os
import random
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
SIG = b"BramblethFileFMT" + struct.pack("<II", 1, 0)


def u32(*v):
    return struct.pack("<%dI" % len(v), *v)


def named(name, type_, offset):
    return name.encode().ljust(32, b"\0")[:32] + u32(type_, offset)


NUMBER_AB = (SIG + u32(132) + struct.pack("<d", 1.5) + named("B", 0, 28) + u32(1, 36, 0, 76)
             + named("A", 3, 76) + u32(1, 92, 0, 132))
STRING_S = SIG + u32(76) + u32(3) + b"abc\0" + named("S", 1, 28) + u32(1, 36, 0, 76)
BLOB_1 = SIG + u32(47) + u32(3) + b"xyz" + u32(1, 4, 28) + u32(0, 35, 1, 35)
ARRAY_G = (SIG + u32(136) + u32(3) + b"all\0" + struct.pack("<ddd", 0, 1, 2)
           + u32(4, 1, 28, 0, 36, 0, 44, 0, 52) + named("G", 2, 60) + u32(1, 96, 0, 136))
EMPTY = SIG + u32(28) + u32(0, 28, 0, 28)

def big_list(n):
    """Root with table L holding n indexed numbers, then n named ones (some
    keys twice), for the readers' lookup index of big tables."""
    body = b"".join(struct.pack("<d", i) for i in range(n))
    base = 28
    indexed = b"".join(u32(i % (n - 3), 0, base + 8 * i) for i in range(n))
    named_ = b"".join(named("k%d" % (i % (n - 3)), 0, base + 8 * i) for i in range(n))
    named_at = base + len(body)
    indexed_at = named_at + len(named_)
    record = indexed_at + len(indexed)
    root_entry = named("L", 3, record)
    root_named = record + 16
    root = root_named + 40
    return (SIG + u32(root) + body + named_ + indexed + u32(n, named_at, n, indexed_at) + root_entry
            + u32(1, root_named, 0, root))


OPEN, NUMBER, INT, STRING, BLOB, INDEXED, FIND = range(7)


def script(*steps):
    out = b""
    for op, arg in steps:
        out += bytes([op])
        if op == INDEXED:
            out += u32(arg)
        else:
            out += bytes([len(arg)]) + arg.encode()
    return out


def reader_seed(image, *steps):
    s = script(*steps)
    return struct.pack("<H", len(s)) + s + image


def patch(image, offset, value):
    return image[:offset] + u32(value) + image[offset + 4:]


AB_STEPS = [(NUMBER, "\\A\\B"), (OPEN, "\\A"), (NUMBER, "B"), (INT, "B"), (STRING, "\\A\\B"),
            (OPEN, "\\Z"), (BLOB, "B"), (INDEXED, 0), (FIND, "A\\B"), (OPEN, ""), (NUMBER, "A\\C")]

READER = {
    "number_ab": reader_seed(NUMBER_AB, *AB_STEPS),
    "string_s": reader_seed(STRING_S, (STRING, "\\S"), (NUMBER, "S"), (BLOB, "\\S"), (FIND, "S")),
    "blob_indexed": reader_seed(BLOB_1, (BLOB, "\\{1}"), (INDEXED, 1), (FIND, "{1}"), (STRING, "{1}"),
                                (OPEN, "{1}")),
    "array_g": reader_seed(ARRAY_G, (FIND, "\\G"), (NUMBER, "\\G"), (OPEN, "G"), (BLOB, "G")),
    "empty": reader_seed(EMPTY, (OPEN, ""), (NUMBER, "x"), (OPEN, "\\"), (INDEXED, 0)),
    "self_table": reader_seed(patch(NUMBER_AB, 92 + 36, 132), (OPEN, "\\A\\A\\A"), (NUMBER, "A\\A\\B"),
                              (INDEXED, 1)),
    "truncated": reader_seed(NUMBER_AB[:100], *AB_STEPS),
    "no_root": reader_seed(patch(NUMBER_AB, 24, 0xFFFFFFFF), *AB_STEPS),
    "count_ffffffff": reader_seed(patch(NUMBER_AB, 76, 0xFFFFFFFF), *AB_STEPS),
    "blob_too_big": reader_seed(patch(BLOB_1, 28, 0xFFFFFFF0), (BLOB, "\\{1}")),
    "unterminated": reader_seed(patch(STRING_S + b"xyz", 72, len(STRING_S) - 4), (STRING, "\\S")),
    "short": reader_seed(SIG[:10], (OPEN, "A"), (NUMBER, "\\A")),
    "big_list": reader_seed(big_list(40), (OPEN, "L"), (NUMBER, "{3}"), (NUMBER, "k5"), (INDEXED, 39),
                            (NUMBER, "\\L\\{38}"), (NUMBER, "\\L\\k36"), (INDEXED, 2), (FIND, "k0")),
}


def main():
    for name, data in READER.items():
        with open(os.path.join(HERE, "corpus_reader", name), "wb") as f:
            f.write(data)
    rng = random.Random(7)
    for i in range(8):
        with open(os.path.join(HERE, "corpus_round_trip", "random_%d" % i), "wb") as f:
            f.write(bytes(rng.randrange(256) for _ in range(200 + 150 * i)))


if __name__ == "__main__":
    main()
