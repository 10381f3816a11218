#!/usr/bin/env python3
"""Writes the seed corpora fuzz/corpus/gateway, gateway_many and matrix.

Each seed is a scenario spelled in the choices the fuzz targets decode, so
that a short run starts from every operation with shapes that fit together
instead of having to find them. The targets read their choices with
FuzzedDataProvider, which takes integers from the end of the input (the most
significant byte first, reduced modulo the range) and strings from its
front; Seed below writes them that way. Run it again after changing the
decoding in GatewayFuzzInputs.h, a gateway fuzzer or matrix_fuzz.cpp.
"""

import os
import struct
import sys

ROOT = os.path.dirname(os.path.abspath(__file__))


class Seed:
    def __init__(self):
        self.back = []   # bytes in the order the target consumes them from the end
        self.front = b""  # string bytes, read from the start

    def int(self, value, lo, hi):
        span = hi - lo
        assert lo <= value <= hi, (value, lo, hi)
        count = 0
        while count < 8 and (span >> (8 * count)) > 0:
            count += 1
        for k in reversed(range(count)):
            self.back.append(((value - lo) >> (8 * k)) & 0xFF)
        return self

    def flag(self, value):
        return self.int(1 if value else 0, 0, 255)

    def double(self, x):
        # A pick of 255 is a raw bit pattern in both targets.
        self.int(255, 0, 255)
        bits = struct.unpack("<Q", struct.pack("<d", x))[0]
        return self.int(bits, 0, 2**64 - 1)

    def bytes(self):
        return self.front + bytes(reversed(self.back))


def write(corpus, name, seed):
    folder = os.path.join(ROOT, "corpus", corpus)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(seed.bytes())


# --- the matrix target -----------------------------------------------------------

OPS = """SizedConstruct DefaultConstruct CopyConstruct MoveConstruct CopyAssign MoveAssign
    SwallowExternal SwallowAliased SetElement GetElement Ones Zeros Eye ZerosShaped OnesShaped
    EyeShaped ZerosSquare OnesSquare EyeSquare Fxn Negate AddScalarInPlace SubtractScalarInPlace
    MultiplyScalarInPlace DivideScalarInPlace AddInPlace SubtractInPlace UnaryMinus Dot
    MatrixPlusScalar ScalarPlusMatrix MatrixMinusScalar ScalarMinusMatrix MatrixOverScalar
    MatrixTimesScalar ScalarTimesMatrix AddMatrices SubtractMatrices Product ProductInPlace
    Reduction Unique Scramble LargeProduct DotExpiring""".split()
OP = {name: k for k, name in enumerate(OPS)}
REDUCTIONS = ("sum max min mean sumRow meanRow maxRow minRow sumColumn meanColumn maxColumn "
              "minColumn trace var std").split()

NAN = float("nan")
INF = float("inf")


class MatrixSeed(Seed):
    def op(self, name, target):
        self.int(OP[name], 0, len(OPS) - 1)
        return self.int(target, 0, 2)

    def small(self, rows, cols):          # shape kind 0: up to 12 x 12
        self.int(0, 0, 19)
        return self.int(rows, 0, 12).int(cols, 0, 12)

    def tall(self, rows, cols):           # kind 13: up to 300 x 40
        self.int(13, 0, 19)
        return self.int(rows, 0, 300).int(cols, 0, 40)

    def wide(self, rows, cols):           # kind 14: up to 40 x 300
        self.int(14, 0, 19)
        return self.int(rows, 0, 40).int(cols, 0, 300)

    def like(self, matrix):               # kind 18: the shape of a matrix
        self.int(18, 0, 19)
        return self.int(matrix, 0, 2)

    def emptyWide(self, cols):            # kind 15, extreme 0: 0 x cols
        self.int(15, 0, 19).int(0, 0, 2)
        return self.int(cols, 0, 2**32 - 1)

    def overflowing(self, rows, cols):    # kind 15, extreme 2: count beyond 32 bits
        self.int(15, 0, 19).int(2, 0, 2)
        self.int(rows - 65536, 0, 2**32 - 1)
        return self.int(cols - 65536, 0, 2**16 - 1)

    def swallow(self, target, values):
        self.op("SwallowExternal", target).flag(True).int(len(values), 0, 64)
        for v in values:
            self.double(v)
        return self

    def reduce(self, target, name, index=None, column_limit=True):
        self.op("Reduction", 0).int(target, 0, 2).int(REDUCTIONS.index(name), 0, 14)
        if name in ("sumColumn", "meanColumn", "maxColumn", "minColumn"):
            self.flag(column_limit)
        if index is not None:
            kind, value = index
            self.int(kind, 0, 9)
            if kind <= 5:
                self.int(value[0], 0, value[1] + 1)
        return self

    def allReductions(self, target, rows, cols):
        for name in ("sum", "max", "min", "mean", "trace", "var", "std"):
            self.reduce(target, name)
        for name in ("sumRow", "meanRow", "maxRow", "minRow"):
            self.reduce(target, name, (0, (rows - 1 if rows else 0, rows)))
            self.reduce(target, name, (7, None))               # 2^32 - 1
        count = rows * cols
        for name in ("sumColumn", "meanColumn", "maxColumn", "minColumn"):
            self.reduce(target, name, (0, (min(cols, count), count)), column_limit=False)
            self.reduce(target, name, (6, None))               # cols - 1
            self.reduce(target, name, (0, (count, count)), column_limit=False)
        return self

    def scramble(self, target, seed, integers):
        self.op("Scramble", target).int(seed, 0, 2**32 - 1)
        return self.flag(integers)


def matrixSeeds():
    seeds = {}

    s = MatrixSeed()
    s.op("ZerosShaped", 0).small(3, 4)
    s.op("OnesShaped", 1).small(3, 4)
    s.op("EyeShaped", 2).small(3, 4)
    s.op("EyeSquare", 0).int(0, 0, 7).int(5, 0, 12)
    s.op("OnesSquare", 1).int(6, 0, 7).int(11, 0, 128)
    s.op("EyeShaped", 1).small(4, 2)
    s.op("Eye", 2).op("Ones", 0).op("Zeros", 1)
    s.op("SizedConstruct", 2).small(2, 3).op("DefaultConstruct", 1)
    seeds["fills"] = s

    s = MatrixSeed()
    s.op("OnesShaped", 0).small(3, 2).scramble(0, 12345, True)
    s.allReductions(0, 3, 2)
    s.swallow(1, [NAN, 1.0, -0.0, 0.0, -INF, 2.5])
    s.allReductions(1, 1, 6)
    s.op("ZerosShaped", 2).emptyWide(4000000000)
    s.allReductions(2, 0, 4000000000)
    seeds["reductions"] = s

    s = MatrixSeed()
    s.swallow(0, [2.0, 3.0, -0.0, 0.0, NAN, INF, -1.0, 1e308])
    s.op("CopyConstruct", 1).int(0, 0, 2)
    s.op("Negate", 1)
    s.op("AddInPlace", 0).int(1, 0, 2)
    s.op("SubtractInPlace", 1).int(1, 0, 2)
    for name in ("AddScalarInPlace", "SubtractScalarInPlace", "MultiplyScalarInPlace",
                 "DivideScalarInPlace"):
        s.op(name, 0).double(2.0)
    s.swallow(2, [2.0, 3.0, -2.0, 0.0, NAN, -INF, 5.0, -0.0])
    for name in ("MatrixPlusScalar", "ScalarPlusMatrix", "MatrixMinusScalar",
                 "ScalarMinusMatrix", "MatrixOverScalar", "MatrixTimesScalar",
                 "ScalarTimesMatrix"):
        s.op(name, 1).int(2, 0, 2).double(2.0)
    s.op("UnaryMinus", 1).int(2, 0, 2)
    s.op("ZerosShaped", 0).like(2)
    s.op("Dot", 1).int(2, 0, 2).int(0, 0, 2)        # -2 * 0 is stored as +0.0
    s.op("AddMatrices", 0).int(2, 0, 2).int(1, 0, 2)
    s.op("SubtractMatrices", 0).int(2, 0, 2).int(2, 0, 2)
    s.op("Dot", 0).int(2, 0, 2).int(1, 0, 2)
    s.op("DotExpiring", 1).int(2, 0, 2).int(0, 0, 2).flag(False)
    s.op("DotExpiring", 1).int(2, 0, 2).int(0, 0, 2).flag(True)
    for k in range(5):
        s.op("Fxn", 2).int(k, 0, 4)
    seeds["elementwise"] = s

    s = MatrixSeed()
    s.op("OnesShaped", 0).small(2, 3).scramble(0, 7, True)
    s.op("OnesShaped", 1).small(3, 4).scramble(1, 9, False)
    s.op("Product", 2).int(0, 0, 2).int(1, 0, 2)
    s.op("Product", 2).int(0, 0, 2).int(0, 0, 2)        # 2 x 3 times 2 x 3: 0 x 0
    s.op("OnesShaped", 2).small(4, 4).scramble(2, 3, False)
    s.op("ProductInPlace", 2).int(2, 0, 2)              # its own square
    s.op("ProductInPlace", 0).int(1, 0, 2)
    s.op("ZerosShaped", 0).small(2, 0)
    s.op("ZerosShaped", 1).small(0, 3)
    s.op("Product", 2).int(0, 0, 2).int(1, 0, 2)        # k = 0: 2 x 3 of +0.0
    s.op("OnesShaped", 0).small(12, 12).scramble(0, 99, False)
    s.op("OnesShaped", 1).small(12, 11).scramble(1, 98, False)
    s.op("Product", 2).int(0, 0, 2).int(1, 0, 2)
    s.op("OnesShaped", 0).wide(7, 300).scramble(0, 5, False)
    s.op("OnesShaped", 1).tall(300, 9).scramble(1, 6, False)
    s.op("Product", 2).int(0, 0, 2).int(1, 0, 2)
    seeds["products"] = s

    for regime, dims in enumerate([(24, 24, 24), (5, 300 - 250, 7), (150 - 130, 3, 9),
                                   (2, 17, 4100 - 4080), (150 - 140, 262 - 250, 13)]):
        s = MatrixSeed()
        limits = [(24, 24, 24), (24, 280, 24), (170, 24, 24), (3, 80, 30), (10, 20, 16)][regime]
        s.op("LargeProduct", 0).int(regime, 0, 4)
        for value, limit in zip(dims, limits):
            s.int(value, 0, limit)
        offsets = [(0, 0, 0), (0, 250, 0), (130, 0, 0), (0, 0, 4080), (140, 250, 0)][regime]
        m, k, n = (d + o for d, o in zip(dims, offsets))
        for style, size in ((1, m * k), (2, k * n)):   # A, then B, each with one special value
            s.int(1000 + regime, 0, 2**32 - 1).int(style, 0, 2).int(1, 0, 3)
            s.int(3, 0, size - 1).double(-0.0 if style == 2 else NAN)
        s.flag(regime % 2 == 0)
        s.reduce(0, "sum")
        seeds["large_product_%d" % regime] = s

    s = MatrixSeed()
    s.swallow(0, [1.0, -0.0, 3.0, 0.0, NAN, 3.0, -7.5])
    s.op("CopyAssign", 0).int(0, 0, 2)                  # itself
    s.op("MoveAssign", 0).int(0, 0, 2)                  # itself
    s.op("CopyAssign", 1).int(0, 0, 2)
    s.op("SwallowAliased", 1).int(1, 0, 2).int(2, 0, 7).int(3, 0, 5)
    s.op("Unique", 0).int(0, 0, 2)                      # into itself
    s.op("MoveConstruct", 2).int(1, 0, 2)
    s.op("MoveAssign", 1).int(2, 0, 2)
    s.op("SetElement", 1).int(0, 0, 0).int(1, 0, 2).double(NAN)
    s.op("GetElement", 1).int(0, 0, 0).int(1, 0, 2)
    s.op("Unique", 2).int(1, 0, 2)
    s.op("SwallowExternal", 0).flag(True).int(0, 0, 64).flag(True)   # n = 0, null pointer
    seeds["aliasing"] = s

    s = MatrixSeed()
    s.op("ZerosShaped", 0).overflowing(65536, 65536)
    s.op("SizedConstruct", 1).overflowing(70000, 65537)
    s.op("EyeSquare", 2).int(7, 0, 7).int(0, 0, 2**32 - 1 - 65536)
    s.op("ZerosShaped", 0).emptyWide(70000)
    s.op("ZerosShaped", 1).int(15, 0, 19).int(1, 0, 2).int(70000, 0, 2**32 - 1)
    s.op("Product", 2).int(1, 0, 2).int(0, 0, 2)        # 70000 x 70000: refused
    s.op("ProductInPlace", 1).int(0, 0, 2)
    seeds["length_errors"] = s

    for name, seed in seeds.items():
        write("matrix", name, seed)


# --- the gateway target --------------------------------------------------------------

CLASSES = ["Double"] * 8 + ["Single", "Int8", "UInt8", "Int16", "UInt16", "Int32", "UInt32",
                            "Int64", "UInt64", "Char", "Logical"]


class GatewaySeed(Seed):
    def call(self, outputs, inputs):
        self.int(outputs, 0, 5).int(inputs, 0, 6)
        return self

    def array(self, cls, rows, cols, form=0, values=(), imag=(), stored=None):
        self.int(CLASSES.index(cls), 0, len(CLASSES) - 1)
        self.int(rows, 0, 8).int(cols, 0, 8).int(1, 0, 15)
        if cls == "Double":
            self.int(form, 0, 5)
            if form == 4:
                self.int(len(values), 0, rows * cols)
            for v in values:
                self.double(v)
            for v in imag:
                self.double(v)
        return self

    def double(self, x):
        return super().double(x)

    def real(self, values, rows=1):
        return self.array("Double", rows, len(values) // rows, 0, values)

    def text(self, content):
        self.int(CLASSES.index("Char"), 0, len(CLASSES) - 1)
        self.int(1, 0, 8).int(len(content), 0, 8).int(1, 0, 15)
        self.front += content.encode() + b"\\;"  # a backslash and another byte end it
        return self


def gatewaySeeds():
    values = [0.1, 0.5, 0.9]
    seeds = {}
    seeds["worked_example"] = GatewaySeed().call(3, 3).real([0.3]).real(values).real([3.0])
    seeds["one_output_extra_values"] = (GatewaySeed().call(1, 4).real([0.3, 7.0])
                                        .real(values + [0.7]).real([3.9, 1.0]).real([1.0]))
    seeds["no_output"] = GatewaySeed().call(0, 3).real([2.0]).real([1, 2, 3, 4, 5, 6]).real([6.0])
    seeds["two_inputs"] = GatewaySeed().call(1, 2).real([0.3]).real(values)
    seeds["four_outputs"] = GatewaySeed().call(4, 3).real([0.3]).real(values).real([3.0])
    seeds["text_target"] = GatewaySeed().call(1, 3).text("0.3").real(values).real([3.0])
    seeds["single_values"] = (GatewaySeed().call(1, 3).real([0.3])
                              .array("Single", 1, 3).real([3.0]))
    seeds["sparse_count"] = (GatewaySeed().call(1, 3).real([0.3]).real(values)
                             .array("Double", 3, 3, 4, [3.0]))
    seeds["empty_target"] = (GatewaySeed().call(1, 3).array("Double", 0, 0).real(values)
                             .real([3.0]))
    seeds["count_past_values"] = GatewaySeed().call(2, 3).real([0.3]).real(values).real([4.0])
    seeds["nan_count"] = GatewaySeed().call(2, 3).real([0.3]).real(values).real([float("nan")])
    seeds["wrapped_count"] = (GatewaySeed().call(3, 3).real([0.3]).real(values)
                              .real([4294967296.0 + 2.0]))
    seeds["complex_inputs"] = (GatewaySeed().call(3, 3).array("Double", 1, 1, 5, [0.3], [5.0])
                               .array("Double", 1, 3, 5, values, [1, 2, 3])
                               .array("Double", 1, 1, 5, [3.0], [-1.0]))
    seeds["logical_count"] = (GatewaySeed().call(3, 6).real([0.3]).real(values)
                              .array("Logical", 1, 1).real([1.0]).text("x").array("Int8", 2, 2))
    seeds["target_outside"] = GatewaySeed().call(3, 3).real([-5.0]).real([1, 2, 3]).real([3.0])
    for name, seed in seeds.items():
        write("gateway", name, seed)


def gatewayManySeeds():
    values = [0.1, 0.5, 0.9]
    nan = float("nan")
    seeds = {}
    seeds["targets_row"] = (GatewaySeed().call(2, 2).real([0.3, 0.9, 0.1, 2.0, nan, -0.0])
                            .real(values))
    seeds["targets_2x3"] = (GatewaySeed().call(2, 2).real([0.3, 0.5, 0.9, 0.7, 0.2, 5.0], rows=2)
                            .real(values))
    seeds["one_output"] = GatewaySeed().call(1, 2).real([4.5, 2.0]).real([1, 2, 3, 4, 5, 6])
    seeds["no_output"] = GatewaySeed().call(0, 2).real([0.3]).real(values)
    seeds["empty_targets"] = GatewaySeed().call(2, 2).array("Double", 0, 3).real(values)
    seeds["multidimensional_targets"] = (GatewaySeed().call(2, 2).real([0.3]).real(values)
                                         .int(3, 0, 3).int(3, 3, 4).int(2, 0, 3).int(2, 0, 3)
                                         .int(2, 0, 3))
    for t in [0.3, 0.9, 0.1, 0.5, 0.2, 0.8, 1.0, nan]:
        seeds["multidimensional_targets"].double(t)
    seeds["nan_and_infinite_values"] = (GatewaySeed().call(2, 2).real([0.3, 0.5])
                                        .real([0.1, nan, float("inf")]))
    seeds["one_input"] = GatewaySeed().call(2, 1).real([0.3])
    seeds["three_inputs"] = GatewaySeed().call(2, 3).real([0.3]).real(values).real([3.0])
    seeds["three_outputs"] = GatewaySeed().call(3, 2).real([0.3]).real(values)
    seeds["text_values"] = GatewaySeed().call(1, 2).real([0.3]).text("abc")
    seeds["int16_targets"] = GatewaySeed().call(1, 2).array("Int16", 1, 2).real(values)
    seeds["sparse_values"] = (GatewaySeed().call(1, 2).real([0.3])
                              .array("Double", 3, 3, 4, [0.1, 0.5]))
    seeds["empty_values"] = GatewaySeed().call(2, 2).real([0.3]).array("Double", 1, 0)
    seeds["complex_inputs"] = (GatewaySeed().call(2, 2).array("Double", 1, 2, 5, [0.3, 0.9], [5.0, 1.0])
                               .array("Double", 1, 3, 5, values, [1, 2, 3]))
    for name, seed in seeds.items():
        write("gateway_many", name, seed)


if __name__ == "__main__":
    matrixSeeds()
    gatewaySeeds()
    gatewayManySeeds()
    sys.exit(0)
