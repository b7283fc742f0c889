"""Integers on output: exact decimal text of any size, as values and as keys."""

import enum
import sys

import pytest
from hypothesis import given, settings, strategies as st

import dralix


def boundaries():
    """Each digit count and each internal representation boundary, both signs."""
    values = {0, 1, 7, 10000, 100000000}
    for k in range(0, 41):
        values |= {10**k - 1, 10**k, 10**k + 1}
    for bits in (15, 30, 31, 32, 60, 62, 63, 64, 65, 90, 120):
        values |= {2**bits - 1, 2**bits, 2**bits + 1}
    return sorted(values | {-v for v in values})


@pytest.mark.parametrize("n", boundaries())
def test_value_and_key_text(n):
    assert dralix.dumps(n) == str(n)
    assert dralix.dumps([n, n]) == "[%d,%d]" % (n, n)
    assert dralix.dumps({n: n}) == '{"%d":%d}' % (n, n)


EXACT = [
    (0, "0"),
    (-1, "-1"),
    (2**63 - 1, "9223372036854775807"),
    (-(2**63 - 1), "-9223372036854775807"),
    (-(2**63), "-9223372036854775808"),
    (2**64, "18446744073709551616"),
    (10**100, "1" + "0" * 100),
    (-(10**100), "-1" + "0" * 100),
]


@pytest.mark.parametrize("n, text", EXACT)
def test_exact(n, text):
    assert dralix.dumps(n) == text
    assert dralix.dumps({n: 0}) == '{"' + text + '":0}'


def test_key_beyond_64_bits():
    assert dralix.dumps({2**70: 1}) == '{"1180591620717411303424":1}'


class Odd(int):
    def __repr__(self):
        return "x"

    def __str__(self):
        return "y"

    def __index__(self):
        raise AssertionError("never called")

    def __int__(self):
        raise AssertionError("never called")


class Level(enum.IntEnum):
    LOW = -3
    HIGH = 2**80


class Flag(enum.IntFlag):
    A = 1
    B = 2


SUBCLASSES = [
    (Odd(5), "5"),
    (Odd(-(2**63)), "-9223372036854775808"),
    (Odd(10**30), "1" + "0" * 30),
    (Level.LOW, "-3"),
    (Level.HIGH, str(2**80)),
    (Flag.A | Flag.B, "3"),
]


@pytest.mark.parametrize("n, text", SUBCLASSES)
def test_subclass_by_value(n, text):
    assert dralix.dumps(n) == text
    assert dralix.dumps({n: n}) == '{"%s":%s}' % (text, text)


def test_booleans_are_not_integers():
    assert dralix.dumps([True, False, 1, 0]) == "[true,false,1,0]"
    assert dralix.dumps({True: 1, 0: 2}) == '{"true":1,"0":2}'


@pytest.fixture
def digit_limit():
    old = sys.get_int_max_str_digits()
    sys.set_int_max_str_digits(1000)
    yield
    sys.set_int_max_str_digits(old)


@pytest.mark.parametrize("wrap", [lambda n: n, lambda n: [1, n], lambda n: {n: 1}, lambda n: {"k": Odd(n)}])
def test_digit_limit_error_passes_through(digit_limit, wrap):
    huge = 10**1000
    with pytest.raises(ValueError) as expected:
        str(huge)
    with pytest.raises(ValueError) as info:
        dralix.dumps(wrap(huge))
    assert type(info.value) is type(expected.value)
    assert info.value.args == expected.value.args
    assert dralix.dumps(10**999) == "1" + "0" * 999


@settings(max_examples=300, deadline=None)
@given(st.one_of(st.integers(), st.integers(-(2**64), 2**64), st.integers(-(2**300), 2**300)))
def test_matches_str(n):
    assert dralix.dumps(n) == str(n)
    assert dralix.dumps({n: 0}) == '{"%d":0}' % n
