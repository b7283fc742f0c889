#!/usr/bin/env python3
"""Checks the float writer against float.__repr__ at scale (too slow for the test suite).

Usage: verify_floats.py [COUNT_PER_KIND] [SEED]     (default 5 * 10^7 of each kind)

Two kinds of doubles: uniformly random 64-bit patterns (every binade equally often) and random short
decimals (1 to 17 digits, any exponent), which land on the round-trip boundaries far more often.
The texts come from tools/float_texts.cpp, compiled here against src/ser (no module build needed);
the expected text is repr's digits in the writer's layout. Prints the counts and every mismatch in
hexadecimal; exits non-zero on any mismatch.
"""
import array
import math
import os
import pathlib
import random
import struct
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent

from float_layout import repr_in_layout  # noqa: E402  (lives beside this script)
BATCH = 1 << 20


def build_filter(directory):
    exe = pathlib.Path(directory) / "float_texts"
    compiler = os.environ.get("CXX", "c++")
    subprocess.run([compiler, "-std=c++20", "-O2", "-fno-exceptions", "-fno-rtti", f"-I{ROOT / 'src'}",
                    str(ROOT / "tools" / "float_texts.cpp"), "-o", str(exe)], check=True)
    return exe


def random_patterns(rng, n):
    values = array.array("d", rng.randbytes(8 * n))
    return [x for x in values if math.isfinite(x)]


def random_short_decimals(rng, n):
    out = []
    for _ in range(n):
        digits = rng.randint(1, 17)
        x = float(f"{'-' if rng.random() < 0.5 else ''}{rng.randrange(1, 10 ** digits)}e{rng.randint(-345, 310)}")
        if math.isfinite(x):
            out.append(x)
    return out


def main():
    per_kind = int(float(sys.argv[1])) if len(sys.argv) > 1 else 5 * 10 ** 7
    seed = int(sys.argv[2]) if len(sys.argv) > 2 else 20261215
    rng = random.Random(seed)
    counts = {"patterns": 0, "short decimals": 0}
    mismatches = 0
    with tempfile.TemporaryDirectory() as tmp:
        proc = subprocess.Popen([build_filter(tmp)], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        for kind, make in (("patterns", random_patterns), ("short decimals", random_short_decimals)):
            while counts[kind] < per_kind:
                values = make(rng, min(BATCH, per_kind - counts[kind]))
                proc.stdin.write(struct.pack("<Q", len(values)) + array.array("d", values).tobytes())
                proc.stdin.flush()
                (length,) = struct.unpack("<Q", proc.stdout.read(8))
                texts = proc.stdout.read(length).decode().split("\n")
                for x, text in zip(values, texts):
                    if text != repr_in_layout(x):
                        mismatches += 1
                        print(f"MISMATCH {x.hex()}: got {text!r}, want {repr_in_layout(x)!r}", flush=True)
                counts[kind] += len(values)
            print(f"{kind}: {counts[kind]} finite doubles checked", flush=True)
        proc.stdin.close()
        proc.wait()
    print(f"total {sum(counts.values())}, mismatches {mismatches}")
    return 1 if mismatches else 0


if __name__ == "__main__":
    sys.exit(main())
