"""Coverage-guided fuzzing of loadb, Fragment, the decode-encode-decode round trip, and encoding
with an object_hook that mutates what is being encoded.

Run through `make fuzz`, which builds the module with coverage instrumentation, generates the seed
corpus and passes libFuzzer options, for example:
    python fuzz/fuzz_json.py -max_total_time=60 -dict=fuzz/json.dict WORK_DIR SEED_DIR
Every input goes through all oracles of fuzz/oracles.py; a failed oracle is reported as a crash
and its input saved as a crash-* file, which belongs in tests/test_fuzz_regressions.py.
"""

import os
import sys

import atheris

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

oracles = None


def test_one_input(data: bytes) -> None:
    oracles.check(data)


def main() -> None:
    global oracles
    atheris.Setup(sys.argv, test_one_input)
    with atheris.instrument_imports():
        import oracles as loaded
    oracles = loaded
    oracles.unlimited_int_digits()
    sys.setrecursionlimit(3000)
    atheris.Fuzz()


if __name__ == "__main__":
    main()
