"""The float writer's generated tables and fast formulas, checked against exact Python integers.

The committed table file must be exactly what the generator writes, and the formulas the C++ code
uses (printed by the native constants test) must equal their exact definitions for every binary
exponent of a finite double.
"""
import os
import pathlib
import subprocess
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parent.parent


def test_generator_reproduces_committed_tables(tmp_path):
    out = tmp_path / "float_tables.cpp"
    subprocess.run([sys.executable, str(ROOT / "tools" / "gen_float_tables.py"), str(out)], check=True)
    assert out.read_bytes() == (ROOT / "src" / "ser" / "float_tables.cpp").read_bytes()


def floor_log10(num, den):
    """Largest k with 10^k <= num / den."""
    k = len(str(num)) - len(str(den))
    while (10 ** k * den > num) if k >= 0 else (den > num * 10 ** -k):
        k -= 1
    while (10 ** (k + 1) * den <= num) if k + 1 >= 0 else (den <= num * 10 ** -(k + 1)):
        k += 1
    return k


def floor_log2(num, den):
    """Largest j with 2^j <= num / den."""
    j = num.bit_length() - den.bit_length()
    while (den << j > num) if j >= 0 else (den > num << -j):
        j -= 1
    while (den << (j + 1) <= num) if j + 1 >= 0 else (den <= num << -(j + 1)):
        j += 1
    return j


def pow2(e):
    return (1 << e, 1) if e >= 0 else (1, 1 << -e)


def shift_for(e2, k):
    """h = e2 + floor(-k * log2 10) + 1."""
    return e2 + floor_log2(*((10 ** -k, 1) if k <= 0 else (1, 10 ** k))) + 1


@pytest.fixture(scope="module")
def printed_formulas(tmp_path_factory):
    exe = tmp_path_factory.mktemp("probe") / "float_constants"
    compiler = os.environ.get("CXX", "c++")
    subprocess.run([compiler, "-std=c++20", "-O1", "-fno-exceptions", "-fno-rtti", f"-I{ROOT / 'src'}",
                    str(ROOT / "tests" / "native" / "test_float_constants.cpp"), "-o", str(exe)], check=True)
    lines = subprocess.run([exe, "--print"], check=True, capture_output=True, text=True).stdout.splitlines()
    ranges = tuple(map(int, lines[0].split()))
    return ranges, [tuple(map(int, line.split())) for line in lines[1:]]


def test_exponent_formulas_are_exact(printed_formulas):
    _, rows = printed_formulas
    assert [row[0] for row in rows] == list(range(-1074, 972))
    wrong = []
    for e2, k, h, k3, h3 in rows:
        num, den = pow2(e2)
        expected = (floor_log10(num, den), floor_log10(3 * num, 4 * den))
        expected_h = (shift_for(e2, expected[0]), shift_for(e2, expected[1]))
        if (k, k3) != expected or (h, h3) != expected_h or not {h, h3} <= {1, 2, 3, 4}:
            wrong.append((e2, k, h, k3, h3))
    assert not wrong


def test_table_ranges_cover_every_request(printed_formulas):
    (low, high, exact_low, exact_high), rows = printed_formulas
    requested = [-k for row in rows for k in (row[1], row[3])]
    assert (min(requested), max(requested)) == (-292, 324) and high == 324
    # Below the writer's requests the table goes on for the decoder, down to the last 10^q at
    # which w * 10^q with w < 10^19 can be normal: (10^19 - 1) * 10^q >= 2^-1022.
    assert (10**19 - 1) * 2**1022 >= 10**-low and (10**19 - 1) * 2**1022 < 10 ** -(low - 1)
    # An entry floor(10^e * 2^s) with bit 127 set is exact iff 10^e * 2^s is an integer.
    exact = [e for e in range(low, high + 1) if e >= 0 and 5 ** e < 1 << 128]
    assert (exact_low, exact_high) == (exact[0], exact[-1])
