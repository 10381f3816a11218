#!/usr/bin/env python3
"""Writes solver/vexp/VectorExpTable.cpp, the table of 2^(i/128) that expArray's
vector kernels read:
    scripts/exp-table.py > solver/vexp/VectorExpTable.cpp
2^(i/128) is worked to 80 significant digits with the standard library's
decimal module; each word is then rounded once, to nearest, exactly (through
fractions), so no value depends on this machine's floating point."""

import struct
from decimal import Decimal, getcontext
from fractions import Fraction

ENTRIES = 128
getcontext().prec = 80


def bits(value):
    return struct.unpack("<Q", struct.pack("<d", value))[0]


def rows():
    ln2 = Decimal(2).ln()
    for i in range(ENTRIES):
        power = Fraction((ln2 * i / ENTRIES).exp()) if i else Fraction(1)
        nearest = float(power)  # a Fraction converts with one correct rounding
        tail = float((power - Fraction(nearest)) / Fraction(nearest))
        scale = (bits(nearest) - (i << 45)) % 2**64
        yield "    0x%016x, 0x%016x," % (bits(tail), scale)


print("""// The table of 2^(i/128), i = 0 ... 127, laid out as VectorExpKernels.h
// describes: for each i the bits of the tail (2^(i/128) - h) / h, then the
// bits of h minus i << 45, with h the double nearest to 2^(i/128). Both
// words were rounded to nearest from 2^(i/128) computed to 80 digits.
// Written by scripts/exp-table.py; do not edit.

#include "VectorExpKernels.h"

namespace qel::detail {

std::uint64_t const expTable[256] = {""")
for row in rows():
    print(row)
print("""};

} // namespace qel::detail""")
