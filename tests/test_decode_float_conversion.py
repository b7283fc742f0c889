"""Decimal-to-double conversion where the 64-bit paths cannot decide alone: ties and near-ties
written with more than 19 digits, exactly representable values written in full, exponents below
the power table (the subnormal range) and the edges of the double range. Every value is checked
bit for bit against float(text), through str, bytes and the Fragment syntax check."""

import math
import random
import struct
import sys
from decimal import Decimal, getcontext

import pytest

from decode_support import assert_syntax_error, decode_all

getcontext().prec = 2000

MIN_SUBNORMAL = 5e-324
HALF_MIN_SUBNORMAL = format(Decimal(2) ** -1075, "e")


def bits(x):
    return struct.pack("<d", x)


def exact(x):
    """Every digit of the double x."""
    return format(Decimal(x), "e")


def midpoint(x):
    """Every digit of the value halfway from x (>= 0) to the next double up."""
    return format((Decimal(x) + Decimal(math.nextafter(x, math.inf))) / 2, "e")


def with_tail(text, tail):
    """text (d.ddd...eN) with `tail` appended to its digits."""
    mantissa, exponent = text.split("e")
    if "." not in mantissa:
        mantissa += "."
    return f"{mantissa}{tail}e{exponent}"


INVALID = "invalid number"  # the value rounds beyond the largest double
AS_FLOAT = "as float()"  # no simpler expression of the value than float(text)


def check(text):
    expected = float(text)
    if math.isinf(expected):
        assert_syntax_error(text.encode(), "invalid number", len(text))
        return
    value = decode_all(text.encode())
    assert type(value) is float and bits(value) == bits(expected), (text[:60], value.hex(), expected.hex())


# A midpoint between neighbouring doubles with about as many significant digits as any has (768):
# (2^54 - 1) * 2^-1075.
LONGEST_MIDPOINT = format(Decimal(2**54 - 1) / Decimal(2) ** 1075, "e")


@pytest.mark.parametrize(
    "text, expected",
    [
        # Ties at 2^53, with and without digits that break them.
        ("9007199254740993.0", 9007199254740992.0),
        ("9007199254740993." + "0" * 30, 9007199254740992.0),
        ("9007199254740993.0000000000000000001", 9007199254740994.0),
        ("9007199254740992.9999999999999999999", 9007199254740992.0),
        ("9007199254740995.00000000000000000000", 9007199254740996.0),
        # Halves written with 17 digits: exactly representable, or ties between neighbours.
        ("4503599627370495.5", 4503599627370495.5),
        ("4503599627370496.5", 4503599627370496.0),
        ("-4503599627370497.5", -4503599627370498.0),
        ("0.1000000000000000055511151231257827021181583404541015625", 0.1),  # 0.1 exactly
        # Normal values near the bottom of the power table, where the product still decides them,
        # then subnormals and their boundaries.
        ("5.424440843437756e-301", AS_FLOAT),
        ("9999999999999999999e-326", AS_FLOAT),
        ("2225073858507201400e-326", sys.float_info.min),
        ("2225073858507200889e-326", 2.225073858507201e-308),  # below it: the largest subnormal
        ("1234567890123456789e-327", AS_FLOAT),
        ("1e-300", 1e-300),
        ("1.5e-310", 1.5e-310),
        ("123456789012345678e-330", 1.23456789012345678e-313),
        ("2.2250738585072012e-308", sys.float_info.min),  # rounds up to the smallest normal
        ("2.2250738585072009e-308", 2.225073858507201e-308),  # the largest subnormal
        ("4.9e-324", MIN_SUBNORMAL),
        ("7.4e-324", MIN_SUBNORMAL),
        ("7.5e-324", 1e-323),
        (HALF_MIN_SUBNORMAL, 0.0),  # 2^-1075: a tie, to the even zero
        ("-" + HALF_MIN_SUBNORMAL, -0.0),
        (with_tail(HALF_MIN_SUBNORMAL, "0" * 900 + "1"), MIN_SUBNORMAL),
        (format(3 * Decimal(2) ** -1075, "e"), 1e-323),  # a tie, to the even 2 * 2^-1074
        ("1e-324", 0.0),
        ("-1e-400", -0.0),
        ("0." + "0" * 323 + "24703282292062328", MIN_SUBNORMAL),
        # The top of the range: the largest double, its halfway point to 2^1024 (a tie whose even
        # neighbour is out of range), and beyond.
        ("1.7976931348623158e308", sys.float_info.max),
        ("1.7976931348623159e308", INVALID),
        (str(2**1024 - 2**970) + ".0", INVALID),
        (str(2**1024 - 2**970 - 1) + ".0", sys.float_info.max),
        ("-" + str(2**1024 - 2**970) + "e0", INVALID),
        ("1e309", INVALID),
        ("1e400", INVALID),
        ("0.00001e314", INVALID),
        # Long texts: only the first 768 digits and whether anything nonzero follows can matter.
        (LONGEST_MIDPOINT, AS_FLOAT),
        (with_tail(LONGEST_MIDPOINT, "0" * 40 + "1"), AS_FLOAT),
        ("3." + "3" * 10000, 10 / 3),
        ("1" + "0" * 5000 + "e-5000", 1.0),
    ],
)
def test_values(text, expected):
    check(text)
    if expected == INVALID:
        assert math.isinf(float(text))
    elif expected != AS_FLOAT:
        assert bits(float(text)) == bits(expected)


@pytest.mark.parametrize("position", [769, 770, 790, 799, 800, 801, 802, 900, 3000])
def test_a_digit_far_beyond_a_tie_decides_it(position):
    # The nonzero digit lands at `position` among the significant digits, on both sides of where
    # long texts are cut for the exact conversion.
    mantissa, exponent = LONGEST_MIDPOINT.split("e")
    digits = mantissa.replace(".", "")
    assert len(digits) == 768
    zeros = "0" * (position - len(digits) - 1)
    above = f"{digits[0]}.{digits[1:]}{zeros}1e{exponent}"
    below = f"{digits[0]}.{digits[1:-1]}{int(digits[-1]) - 1}{'9' * (position - len(digits))}e{exponent}"
    for text in (LONGEST_MIDPOINT, above, below, "-" + above):
        check(text)
    assert float(above) == math.nextafter(float(below), math.inf)


def random_double(rng, exponent_field=None):
    while True:
        pattern = rng.getrandbits(64)
        if exponent_field is not None:
            pattern = (pattern & ~(0x7FF << 52)) | (exponent_field << 52)
        x = struct.unpack("<d", struct.pack("<Q", pattern))[0]
        if math.isfinite(x):
            return x


def test_random_values_written_in_full_and_halfway():
    # Exact expansions lie on a double; midpoints on a rounding boundary; cutting them short or
    # nudging the last digit lands just beside it. Subnormals and the binades around the power
    # table's end get extra weight.
    rng = random.Random(1215)
    for i in range(1200):
        field = [None, 0, 0, rng.randint(1, 40), rng.randint(1, 2046)][i % 5]
        x = abs(random_double(rng, field))
        texts = [exact(x)]
        if not math.isinf(math.nextafter(x, math.inf)):
            texts.append(midpoint(x))
        for text in list(texts):
            mantissa, exponent = text.split("e")
            cut = rng.randint(17, max(17, len(mantissa)))
            texts.append(f"{mantissa[:cut]}e{exponent}")
            texts.append(with_tail(text, rng.choice(["1", "0" * rng.randint(1, 50) + "1", "9" * 20])))
        for text in texts:
            check(text)
            check("-" + text)


def test_random_short_texts_across_the_whole_range():
    # 1 to 19 digits (the 64-bit paths), 20 to 25 (truncated), exponents from far below the
    # subnormals to beyond the largest double.
    rng = random.Random(4096)
    for _ in range(20000):
        n = rng.randint(1, 25)
        digits = str(rng.randint(1, 9)) + "".join(rng.choice("0123456789") for _ in range(n - 1))
        point = rng.randint(1, n)
        mantissa = digits[:point] + "." + (digits[point:] or "0")
        check(f"{rng.choice(['', '-'])}{mantissa}e{rng.randint(-350, 320)}")
