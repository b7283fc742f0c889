"""Writes the fuzzer's seed corpus: valid documents of every shape and the inputs that sit on the
decoder's error boundaries.

    python fuzz/make_corpus.py OUT_DIR [COUNT]

The documents are produced by a seeded generator, so the corpus is the same on every run; the
standard library's json writes them (with and without whitespace and ASCII escaping), so the seeds
do not depend on the encoder under test. `seeds()` is also used by tests/test_fuzz_regressions.py.
"""

import hashlib
import json
import os
import random
import sys

# Inputs on the boundaries of the grammar, one per error site or tricky acceptance.
BOUNDARIES = [
    b"", b"   ", b" 1 ", b"true", b"false", b"null", b"nul", b"nulL", b"nullx", b"tru", b"fals",
    b"[", b"[ ]", b"[1,]", b"[1 2]", b"[1", b"{", b"{}", b"{1:2}", b'{"a" 1}', b'{"a"', b'{"a":1',
    b'{"a":1,}', b'{"a":1 x', b'{"a":1,"a":2}', b'{"a":{},"b":[{}]}', b"\xef\xbb\xbf1",
    b"0", b"-0", b"00", b"01", b"-", b"-x", b"-.5", b"1.", b"1.x", b"1e", b"1e+", b"1e+x", b".5",
    b"+1", b"NaN", b"Infinity", b"-Infinity", b"18446744073709551615", b"18446744073709551616",
    b"-9223372036854775808", b"-9223372036854775809", b"1E5", b"1e05", b"1e+5", b"1.5e-3",
    b"1.5.", b"1e400", b"-1e400", b"1.7976931348623157e308", b"1e-400", b"-1e-400", b"-0.0",
    b"0.1", b"2.2250738585072011e-308", b"4.9406564584124654e-324", b"9007199254740993",
    b"1" * 40, b"-" + b"9" * 40, b"0." + b"0" * 400 + b"1", b"1" + b"0" * 310 + b".0e-10",
    b'""', b'"a\\/b"', b'"\\u00e9"', b'"\\u00E9"', b'"\\ud83d\\ude00"', b'"\\ud83d"', b'"\\ude00"',
    b'"\\ud83d\\u0041"', b'"\\ud83dx"', b'"\\x"', b'"abc', b'"\\u12', b'"a\tb"', b'"\\n\t"',
    b'"\\u00G0"', b'"\\u 041"', b'"\xff"', b'"\xed\xa0\x80"', b'"\xc3\x28"', b'"\xc0\x80"',
    b'"\xf4\x90\x80\x80"', b'"\\u0000"', b'"\x7f"', b'"\x1f"', b'"\\', b'"\\u\xc3\xa9\xc3\xa9"',
    b'"' + b"a" * 31 + b'\\"' + b"b" * 9 + b'"', b'"\xe2\x80\xa8"', b"1\x00", b"[" * 64 + b"]" * 64,
    b'{"a":[{"b":null}]}', b"[" * 3000 + b"]" * 3000, b'[1, 2.5, "x", {"k": [true, false, null]}]',
]


def _string(rng):
    alphabet = ["a", "Z", "0", " ", '"', "\\", "/", "\n", "\t", "\x00", "\x1f", "\x7f", "é", "€",
                "\u2028", "\U0001f600", "\ufffd", "\uffff"]
    return "".join(rng.choice(alphabet) for _ in range(rng.randrange(0, 12)))


def _number(rng):
    choice = rng.randrange(6)
    if choice == 0:
        return rng.randrange(-10, 10)
    if choice == 1:
        return rng.choice([2**63 - 1, -(2**63), 2**64 - 1, 2**64, -(2**63) - 1, 10**30, -(10**25)])
    if choice == 2:
        return rng.uniform(-1e6, 1e6)
    if choice == 3:
        bits = rng.getrandbits(64)
        value = __import__("struct").unpack("<d", bits.to_bytes(8, "little"))[0]
        return value if value == value and abs(value) != float("inf") else 0.5
    if choice == 4:
        return rng.choice([0.0, -0.0, 5e-324, 1e16, 1e-7, 123456789012345680.0, 0.1, 1.5e300])
    return rng.randrange(-(10**19), 10**19)


def _value(rng, depth):
    kind = rng.randrange(9 if depth < 6 else 6)
    if kind == 0:
        return rng.choice([None, True, False])
    if kind in (1, 2):
        return _string(rng)
    if kind in (3, 4, 5):
        return _number(rng)
    if kind in (6, 7):
        return [_value(rng, depth + 1) for _ in range(rng.randrange(0, 5))]
    return {_string(rng): _value(rng, depth + 1) for _ in range(rng.randrange(0, 5))}


def seeds(count=300):
    rng = random.Random(20251215)
    out = list(BOUNDARIES)
    for i in range(count):
        value = _value(rng, 0)
        if i % 3 == 0:
            text = json.dumps(value, ensure_ascii=False, separators=(",", ":"))
        elif i % 3 == 1:
            text = json.dumps(value, ensure_ascii=True, indent=rng.choice([None, 1, "\t"]))
        else:
            text = json.dumps(value, ensure_ascii=False, separators=(" , ", " :\r\n"))
        out.append(text.encode("utf-8", "surrogatepass"))
    return out


def main():
    out_dir = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 300
    os.makedirs(out_dir, exist_ok=True)
    for data in seeds(count):
        name = hashlib.sha1(data).hexdigest()
        with open(os.path.join(out_dir, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
