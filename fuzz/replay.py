"""Runs every input of the given corpus directories through the fuzz oracles, without a fuzzer.

    python fuzz/replay.py DIR [DIR...]

`make fuzz` uses it to replay the corpus that the fuzzing run grew against the sanitizer build,
which the fuzzer itself cannot load.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import oracles  # noqa: E402


def main():
    oracles.unlimited_int_digits()
    sys.setrecursionlimit(3000)
    count = 0
    for directory in sys.argv[1:]:
        for name in sorted(os.listdir(directory)):
            with open(os.path.join(directory, name), "rb") as f:
                data = f.read()
            try:
                oracles.check(data)
            except AssertionError:
                print(f"oracle failed on {os.path.join(directory, name)}", file=sys.stderr)
                raise
            count += 1
    print(f"replay: {count} passed, 0 failed")


if __name__ == "__main__":
    main()
