"""The fuzzer's oracles over the seed corpus, every truncation of some documents, and every input
a fuzzing run has found (fuzz/oracles.py says what the oracles require)."""

import os
import sys

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "fuzz"))

import make_corpus  # noqa: E402
import oracles  # noqa: E402

# Inputs on which the oracles found a fault (in `make fuzz` or here), each with the fault.
FOUND = [
    # Control characters came out as "\\u00" and two 0xFF bytes: the encoder's hex digits and the
    # decoder's hex-value table had the same name, and the linker kept one table for both.
    b'["\\u0000\\u001f\\n", {"\\t": "\\u007f"}]',
    # The longest float texts (24 bytes) were written with a terminating zero into room for 24:
    # one byte past the output buffer, seen only under AddressSanitizer.
    b"[-2.2250738585072014e-308,-1.2345678901234567e-300,-9.8765432109876543e+299]",
]


@pytest.fixture(autouse=True)
def unlimited_int_digits():
    limit = sys.get_int_max_str_digits()
    oracles.unlimited_int_digits()
    yield
    sys.set_int_max_str_digits(limit)


@pytest.mark.parametrize("data", make_corpus.BOUNDARIES + FOUND)
def test_boundaries_and_findings(data):
    oracles.check(data)


def test_seed_corpus():
    for data in make_corpus.seeds(300):
        oracles.check(data)


@pytest.mark.parametrize("data", [
    b'{"a":[1,-2.5e-3,"x\\u00e9\\ud83d\\ude00"],"b":{"c":[true,false,null]},"d":"\xc3\xa9\\n"}',
    b' [ 18446744073709551616 , -0.0 , {"": []} , "\\"\\\\\\/" ] ',
])
def test_every_truncation(data):
    for end in range(len(data) + 1):
        oracles.check(data[:end])
