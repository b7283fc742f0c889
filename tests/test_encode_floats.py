"""Floats out: float.__repr__'s digits (the shortest that read back, nearest, ties to even) in the
writer's layout, plain for decimal exponents -5 ... 15 and exponent notation otherwise."""
import math
import pathlib
import random
import struct
import sys

import pytest
from hypothesis import given, strategies as st

import dralix

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tools"))
from float_layout import repr_in_layout as layout  # noqa: E402  (the oracle, shared with verify_floats)

MAX = sys.float_info.max
MIN_NORMAL = sys.float_info.min
MIN_SUBNORMAL = 5e-324


def from_bits(bits):
    return struct.unpack("<d", struct.pack("<Q", bits))[0]


def assert_all_match(values):
    """One dumps call over the whole list; mismatches reported in hexadecimal."""
    text = dralix.dumps(values)
    expected = "[" + ",".join(map(layout, values)) + "]"
    if text != expected:
        got = text[1:-1].split(",")
        wrong = [f"{x.hex()}: got {g!r}, want {layout(x)!r}" for x, g in zip(values, got) if g != layout(x)]
        pytest.fail(f"{len(wrong)} mismatches, first: " + "; ".join(wrong[:10]))


@pytest.mark.parametrize(
    "value, text",
    [
        (1.0, "1.0"),
        (-1.0, "-1.0"),
        (0.0, "0.0"),
        (-0.0, "-0.0"),
        (0.1, "0.1"),
        (0.1 + 0.2, "0.30000000000000004"),
        (1.5, "1.5"),
        (100.0, "100.0"),
        (123.456, "123.456"),
        (1 / 3, "0.3333333333333333"),
        (10.0**15, "1000000000000000.0"),
        (1e15 + 0.3, "1000000000000000.2"),
        (2.0**53, "9007199254740992.0"),
        (1e16, "1e+16"),
        (2.0**54, "1.8014398509481984e+16"),
        (12345678901234567.0, "1.2345678901234568e+16"),
        (1e21, "1e+21"),
        (1.2345678901234568e20, "1.2345678901234568e+20"),
        (1e100, "1e+100"),
        (MAX, "1.7976931348623157e+308"),
        (1e-5, "0.00001"),
        (1.5e-5, "0.000015"),
        (1.234e-5, "0.00001234"),
        (1e-6, "1e-6"),
        (-2.5e-8, "-2.5e-8"),
        (1e-100, "1e-100"),
        (MIN_NORMAL, "2.2250738585072014e-308"),
        (55559078416864064.0, "5.555907841686406e+16"),  # 16 digits at an included end point
        (1644414799729711.25, "1644414799729711.2"),  # a tie, resolved to the even digit
        (1.5e-323, "1.5e-323"),
        (1e-323, "1e-323"),
        (MIN_SUBNORMAL, "5e-324"),
        (-1.2345678901234567e-308, "-1.2345678901234567e-308"),  # the longest text
        (-1.2345678901234568e-5, "-0.000012345678901234568"),  # the longest plain text
    ],
)
def test_layout(value, text):
    assert dralix.dumps(value) == text
    assert dralix.dumpb([value]) == b"[" + text.encode() + b"]"
    assert layout(value) == text


@pytest.mark.parametrize("value", [math.nan, math.inf, -math.inf, -math.nan])
def test_non_finite_refused(value):
    with pytest.raises(ValueError, match="^non-finite floating point number$"):
        dralix.dumps([1.0, value])


def test_subclass_written_by_value():
    class Shouty(float):
        def __repr__(self):
            return "nope"

        __str__ = __repr__

    assert dralix.dumps(Shouty(2.5)) == "2.5"
    assert dralix.dumps({"a": [Shouty(-0.0)]}) == '{"a":[-0.0]}'


def test_powers_of_two():
    assert_all_match([s * 2.0**e for e in range(-1074, 1024) for s in (1, -1)])


def test_exponent_boundaries():
    fractions = [0, 1, 2, 3, 1 << 51, (1 << 51) + 1, (1 << 52) - 2, (1 << 52) - 1]
    assert_all_match([from_bits(sign | biased << 52 | f)
                      for sign in (0, 1 << 63) for biased in range(2047) for f in fractions])


def test_subnormals():
    values = [from_bits(f) for f in range(1, 5000)]
    values += [from_bits((1 << n) + d) for n in range(52) for d in (-1, 0, 1) if (1 << n) + d > 0]
    rng = random.Random(5)
    values += [from_bits(rng.randrange(1, 1 << 52)) for _ in range(20000)]
    assert_all_match(values)


def test_random_bit_patterns():
    rng = random.Random(20261215)
    values = [x for x in struct.unpack(f"<{10**6}d", rng.randbytes(8 * 10**6)) if math.isfinite(x)]
    assert_all_match(values)


def test_random_short_decimals():
    # Short decimals sit at the round-trip boundaries far more often than random bit patterns.
    rng = random.Random(11)
    values = []
    for _ in range(100000):
        x = float(f"{rng.randrange(1, 10 ** rng.randint(1, 17))}e{rng.randint(-340, 308)}")
        if math.isfinite(x):
            values.append(x)
    assert_all_match(values)


@given(st.floats(allow_nan=False, allow_infinity=False))
def test_reads_back_exactly(x):
    text = dralix.dumps(x)
    assert text == layout(x)
    assert float(text) == x and math.copysign(1, float(text)) == math.copysign(1, x)
