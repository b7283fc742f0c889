import json
import math
import random
import struct
import sys
from decimal import Decimal, getcontext

import dralix
import pytest
from hypothesis import given, settings, strategies as st

from decode_support import assert_fragment_error, assert_syntax_error, decode_all, note


def same_float(a, b):
    return type(a) is float and struct.pack("<d", a) == struct.pack("<d", b)


def hexes(x):
    return x.hex() if isinstance(x, float) else repr(x)


@pytest.mark.parametrize(
    "data, message, position",
    [
        (b"-", "unexpected EOF", 1),
        (b"[-", "unexpected EOF", 2),
        (b"-x", "expected a decimal digit", 2),
        (b"-.5", "expected a decimal digit", 2),
        (b"- 1", "expected a decimal digit", 2),
        (b"1.", "unexpected EOF", 2),
        (b"1.x", "expected a decimal digit", 3),
        (b"1.e5", "expected a decimal digit", 3),
        (b"1e", "unexpected EOF", 2),
        (b"1E", "unexpected EOF", 2),
        (b"1e+", "unexpected EOF", 3),
        (b"1e-", "unexpected EOF", 3),
        (b"1e+x", "expected a decimal digit", 4),
        (b"1ex", "expected a decimal digit", 3),
        (b"[1.5e]", "expected a decimal digit", 6),
        (b".5", "expected a JSON value", 0),
        (b"+1", "expected a JSON value", 0),
        (b"-Infinity", "expected a decimal digit", 2),
        (b"00", "expected EOF", 1),
        (b"01", "expected EOF", 1),
        (b"-01", "expected EOF", 2),
        (b"1.5.", "expected EOF", 3),
        (b"1e5e5", "expected EOF", 3),
        (b"0x10", "expected EOF", 1),
        (b"1e400", "invalid number", 5),
        (b"-1e400", "invalid number", 6),
        (b"[1e400]", "invalid number", 6),
        (b"1.7976931348623159e308", "invalid number", 22),
        (b"1e99999999999999999999999", "invalid number", 25),
        (b"123456789e99999999999999999999", "invalid number", 30),
        (b"0." + b"0" * 400 + b"1e800", "invalid number", 407),
    ],
)
def test_syntax_errors(data, message, position):
    assert_syntax_error(data, message, position)


INTEGER_TEXTS = [
    "0", "-0", "1", "-1", "9", "10", "256", "257", "-5", "-6",
    "9999999999999999", "10000000000000000", "99999999999999999",  # 16/17 digits
    "-999999999999999", "-9999999999999999", "-99999999999999999",  # 16/17 bytes with the sign
    str(2**63 - 1), str(2**63), str(2**63 + 1),
    str(2**64 - 2), str(2**64 - 1), str(2**64), str(2**64 + 1), str(10**19), str(10**20),
    str(-(2**63) + 1), str(-(2**63)), str(-(2**63) - 1), str(-(2**64)), str(-(2**64) - 1),
    "1" * 40, "-" + "9" * 60,
]


@pytest.mark.parametrize("text", INTEGER_TEXTS)
def test_integers_are_exact(text):
    value = decode_all(text.encode())
    assert type(value) is int and value == int(text)
    assert decode_all(f"[{text}]".encode()) == [int(text)]


def test_integers_of_every_length():
    rng = random.Random(11)
    for length in range(1, 45):
        for _ in range(30):
            digits = str(rng.randint(1, 9)) + "".join(rng.choice("0123456789") for _ in range(length - 1))
            for text in (digits, "-" + digits, "9" * length, "-" + "9" * length):
                value = dralix.loads(text)
                assert type(value) is int and value == int(text), text


# Amid a document, digit runs are scanned eight bytes at a time: every digit count, sign and
# continuation there must agree with the standard library, and the faults with the short form's.
PADDING = ',"' + "-" * 24 + '"]'


@pytest.mark.parametrize("tail", ["", " ", "]", ".5", "e3", "E+2", ".25e-1", "e0"])
def test_numbers_amid_a_document(tail):
    rng = random.Random(5)
    for length in range(1, 20):
        for digits in (str(rng.randrange(10 ** (length - 1), 10**length)), "9" * length, "1" + "0" * (length - 1)):
            for sign in ("", "-"):
                text = "[" + ("[" if tail == "]" else "") + sign + digits + tail + PADDING
                assert decode_all(text.encode()) == json.loads(text), text


@pytest.mark.parametrize(
    "data, message, position",
    [
        ("[01" + PADDING, "expected list item", 3),
        ("[-012345678901" + PADDING, "expected list item", 4),
        ("[-" + PADDING, "expected a decimal digit", 3),
        ("[1." + PADDING, "expected a decimal digit", 4),
        ("[1e" + PADDING, "expected a decimal digit", 4),
        ("[0x1" + PADDING, "expected list item", 3),
    ],
)
def test_number_faults_amid_a_document(data, message, position):
    assert_syntax_error(data.encode(), message, position)


@pytest.mark.parametrize(
    "text, expected",
    [
        ("1E5", 100000.0),
        ("1e05", 100000.0),
        ("1e+5", 100000.0),
        ("1.5e-3", 0.0015),
        ("0.1", 0.1),
        ("-0.0", -0.0),
        ("0.0", 0.0),
        ("-0e5", -0.0),
        ("0e99999999999999999999", 0.0),
        ("1.0", 1.0),
        ("1.7976931348623157e308", sys.float_info.max),
        ("1.7976931348623158e308", sys.float_info.max),  # below the rounding threshold
        ("-1.7976931348623157e308", -sys.float_info.max),
        ("2.2250738585072014e-308", sys.float_info.min),  # smallest normal
        ("2.2250738585072011e-308", 2.225073858507201e-308),  # largest subnormal
        ("4.9406564584124654e-324", 5e-324),  # smallest subnormal
        ("2.4703282292062328e-324", 5e-324),  # just above half of it: rounds up
        ("2.4703282292062327e-324", 0.0),  # just below half: rounds to zero
        ("-2.4703282292062327e-324", -0.0),
        ("1e-400", 0.0),
        ("-1e-400", -0.0),
        ("1e-99999999999999999999", 0.0),
        ("-123456789e-99999999999999999999", -0.0),
        ("1" + "0" * 500 + "e-500", 1.0),
        ("0." + "0" * 500 + "1e501", 1.0),
        ("9007199254740993", None),  # an integer: no rounding at all
    ],
)
def test_float_values(text, expected):
    value = decode_all(text.encode())
    if expected is None:
        assert value == int(text)
        return
    assert same_float(value, expected), (text, hexes(value), hexes(expected))
    assert same_float(value, float(text))


def number_texts():
    """Numbers whose digit runs start and end at every place within an eight-byte word: integer
    parts and fractions of 1 to 21 digits (across the 19 that fit 64 bits), with and without an
    exponent and a sign."""
    rng = random.Random(11)
    for whole in range(1, 22):
        for fraction in (0, 1, 2, 7, 8, 9, 15, 16, 17, 18, 19, 20):
            for exponent in ("", "e5", "E-12", "e+300"):
                head = str(rng.randint(1, 9)) + "".join(rng.choice("0123456789") for _ in range(whole - 1))
                if whole == 1 and rng.random() < 0.5:
                    head = "0"
                tail = "".join(rng.choice("0123456789") for _ in range(fraction))
                text = head + ("." + tail if fraction else "") + exponent
                yield rng.choice(["", "-"]) + text


def test_numbers_read_the_same_wherever_the_input_ends():
    # The digits are read a word at a time while the grammar is checked; near the end of the
    # input the reader must switch to single bytes and never read past it. Each number is decoded
    # alone, inside an array, and followed by 0 to 9 spaces, so that the last word ends at every
    # distance from the input's end.
    for text in number_texts():
        expected = float(text) if "." in text or "e" in text.lower() else int(text)
        if isinstance(expected, float) and math.isinf(expected):
            continue
        for data in [text, f"[{text}]", f"[{text},{text}]"] + [text + " " * k for k in range(10)]:
            got = dralix.loads(data.encode())
            if isinstance(got, list):
                assert all(type(x) is type(expected) and x == expected for x in got), (data, got)
                if isinstance(expected, float):
                    assert all(same_float(x, expected) for x in got), (data, got)
            elif isinstance(expected, float):
                assert same_float(got, expected), (data, hexes(got), hexes(expected))
            else:
                assert type(got) is int and got == expected, (data, got)


def random_double(rng):
    while True:
        x = struct.unpack("<d", struct.pack("<Q", rng.getrandbits(64)))[0]
        if math.isfinite(x):
            return x


def check_text(text):
    expected = float(text)
    if math.isinf(expected):
        with pytest.raises(ValueError, match="invalid number"):
            dralix.loads(text)
        return
    value = dralix.loads(text)
    assert same_float(value, expected), (text, hexes(value), hexes(expected))


def test_random_bit_patterns_with_17_and_25_digits():
    rng = random.Random(20240)
    for _ in range(20000):
        x = random_double(rng)
        for spec in (".16e", ".24e", "r"):
            text = repr(x) if spec == "r" else format(x, spec)
            if "e" not in text and "." not in text:
                text += ".0"
            check_text(text)


def test_random_long_decimals():
    rng = random.Random(7)
    for _ in range(20000):
        digits = "".join(rng.choice("0123456789") for _ in range(rng.randint(1, 40)))
        digits = digits.lstrip("0") or "0"
        fraction = "".join(rng.choice("0123456789") for _ in range(rng.randint(1, 30)))
        sign = rng.choice(["", "-"])
        text = f"{sign}{digits}.{fraction}e{rng.randint(-350, 330)}"
        check_text(text)


def test_halfway_points_round_to_even():
    # The exact decimal midpoint between neighbouring doubles, and its neighbours in the last
    # written digit: the hardest inputs for a conversion that is not correctly rounded.
    getcontext().prec = 1200
    rng = random.Random(3)
    samples = [random_double(rng) for _ in range(1500)]
    samples += [5e-324, sys.float_info.min, 1.0, 2.0**53, 0.1, 9007199254740993.0]
    for x in samples:
        x = abs(x)
        up = math.nextafter(x, math.inf)
        if math.isinf(up):
            continue
        mid = (Decimal(x) + Decimal(up)) / 2
        text = format(mid, "e")
        check_text(text)
        check_text("-" + text)
        mantissa, exponent = text.split("e")
        last = 10 ** -(len(mantissa.split(".")[1]) if "." in mantissa else 0)
        for delta in (-last, last):
            check_text(format(Decimal(mantissa) + Decimal(delta), "f") + "e" + exponent)
        # A nonzero digit far beyond the 768 that can matter still breaks the tie upwards.
        if "." not in mantissa:
            mantissa += "."
        check_text(mantissa + "0" * 1000 + "1e" + exponent)


def test_overflow_threshold():
    getcontext().prec = 400
    threshold = Decimal(2**1024 - 2**970)  # halfway from the largest double to 2^1024
    check_text(format(threshold, "e"))
    check_text(format(threshold - 1, "e"))
    assert dralix.loads(format(threshold - 1, "e")) == sys.float_info.max


@settings(max_examples=500, deadline=None)
@given(st.floats(allow_nan=False, allow_infinity=False))
def test_repr_round_trips(x):
    assert same_float(dralix.loads(repr(x)), x)


@settings(max_examples=300, deadline=None)
@given(st.integers())
def test_integers_against_int_text(n):
    assert dralix.loads(str(n)) == n


def test_long_integer_digit_limit_passes_the_interpreter_error_through():
    digits = "7" * 5000
    old = sys.get_int_max_str_digits()
    try:
        sys.set_int_max_str_digits(4300)
        with pytest.raises(ValueError) as info:
            dralix.loads(f"[{digits}, 1]")
        assert "digits" in str(info.value)
        assert info.value.__notes__ == note(5001)
        sys.set_int_max_str_digits(0)
        assert dralix.loads(f"[{digits}, 1]") == [int(digits), 1]
        assert dralix.loads(f"-{digits}") == -int(digits)
    finally:
        sys.set_int_max_str_digits(old)
    # The syntax check only scans integers: no limit applies.
    dralix.Fragment(b"9" * 10000)


def test_floats_are_checked_for_finiteness_by_the_syntax_check():
    dralix.Fragment(b"1e308")
    dralix.Fragment(b"1e-400")
    assert_fragment_error(b"[1e309]", "invalid number", 6)
