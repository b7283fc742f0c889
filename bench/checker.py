"""Times the `dralix check` command on large inputs, beside a standard-library loop.

    python bench/checker.py [--quick] [--dir DIR] [--command PATH]

Two inputs are made from the statuses of bench/data/twitter.json (once, under build/bench-checker
or DIR; never committed): a JSON Lines file of about 200 MB, one status per line, and a single
document of about 229 MB, an array of those statuses. Each is checked by `dralix check -j 1`, by
`dralix check` with its defaults, by the defaults on two cores (`taskset -c 0,1`, where taskset
exists), and by a loop of `json.loads` (per line, or once for the document). Every run is a fresh
process; its wall time is the best of a few runs and its peak memory the largest resident size of
any one process it started (the command, or one of its workers), from getrusage of a wrapper that
does nothing else. The interpreter alone, with dralix imported, is shown as the baseline.
`--quick` makes inputs a tenth of the size and runs each once.
"""

from __future__ import annotations

import argparse
import json
import os
import shutil
import subprocess
import sys
import sysconfig
from pathlib import Path

import dralix

REPO = Path(__file__).resolve().parent.parent
LINES_SIZE = 200_000_000
DOCUMENT_SIZE = 229_000_000

# Runs the command given and prints its wall time and the peak resident size, in KiB, of the
# largest process among it and its descendants.
WRAPPER = """
import resource, subprocess, sys, time
started = time.perf_counter()
done = subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL)
took = time.perf_counter() - started
print(took, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss, done.returncode)
"""

STDLIB_LINES = """
import json, sys
with open(sys.argv[1], "rb") as file:
    for line in file:
        if line.strip():
            json.loads(line)
"""

STDLIB_DOCUMENT = """
import json, sys
with open(sys.argv[1], "rb") as file:
    json.loads(file.read())
"""


def make_inputs(directory: Path, scale: float) -> tuple[Path, Path]:
    directory.mkdir(parents=True, exist_ok=True)
    statuses = json.loads((REPO / "bench/data/twitter.json").read_bytes())["statuses"]
    rows = [dralix.dumpb(status) for status in statuses]
    lines_path, document_path = directory / f"statuses-{scale:g}.jsonl", directory / f"statuses-{scale:g}.json"
    if not lines_path.exists():
        with open(lines_path, "wb") as out:
            written = 0
            while written < LINES_SIZE * scale:
                for row in rows:
                    written += out.write(row) + out.write(b"\n")
    if not document_path.exists():
        # Indented, as an exported dump is: the same statuses, more of them for the size.
        items = [json.dumps(status, indent=1, ensure_ascii=False).encode() for status in statuses]
        with open(document_path, "wb") as out:
            written = out.write(b"[\n")
            first = True
            while written < DOCUMENT_SIZE * scale:
                for item in items:
                    written += out.write(item if first else b",\n" + item)
                    first = False
            out.write(b"\n]\n")
    return lines_path, document_path


def measure(command: list[str], runs: int) -> tuple[float, int]:
    """Best wall time in seconds and the peak memory in bytes of the largest process."""
    best, peak = float("inf"), 0
    for _ in range(runs):
        out = subprocess.run([sys.executable, "-c", WRAPPER, *command], capture_output=True, text=True, check=True)
        took, rss, status = out.stdout.split()
        if status != "0":
            raise SystemExit(f"{' '.join(command)} exited with {status}")
        best, peak = min(best, float(took)), max(peak, int(rss) * 1024)
    return best, peak


def main() -> None:
    options = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    options.add_argument("--quick", action="store_true")
    options.add_argument("--dir", type=Path, default=REPO / "build/bench-checker")
    options.add_argument("--command", default=str(Path(sysconfig.get_path("scripts")) / "dralix"))
    arguments = options.parse_args()
    scale, runs = (0.1, 1) if arguments.quick else (1.0, 3)
    lines_path, document_path = make_inputs(arguments.dir, scale)
    check = [arguments.command, "check"]
    two_cores = ["taskset", "-c", "0,1"] if shutil.which("taskset") else None
    cores = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count()

    print(f"\n## dralix check on large inputs ({cores} cores; wall time best of {runs}, peak memory of the "
          "largest process)\n")
    baseline = measure([sys.executable, "-c", "import dralix_cli.checking"], runs)[1]
    print(f"interpreter with dralix imported: {baseline / 2**20:.0f} MiB\n")
    print(f"| input | run | time | GB/s | peak memory |")
    print(f"|---|---|---:|---:|---:|")
    for path, stdlib in ((lines_path, STDLIB_LINES), (document_path, STDLIB_DOCUMENT)):
        size = path.stat().st_size
        lines = path.suffix == ".jsonl"
        name = f"{size / 1e6:.0f} MB {'JSON Lines' if lines else 'single document'}"
        rows = [("dralix check -j 1", [*check, "-j", "1", str(path)]),
                (f"dralix check (default, -j {cores})", [*check, str(path)])]
        if two_cores and lines:
            rows.append(("dralix check under taskset -c 0,1", [*two_cores, *check, str(path)]))
        rows.append(("json.loads loop" if lines else "json.loads", [sys.executable, "-c", stdlib, str(path)]))
        for label, command in rows:
            took, peak = measure(command, runs)
            print(f"| {name} | {label} | {took:.2f} s | {size / took / 1e9:.2f} | {peak / 2**20:.0f} MiB |")
    sys.stdout.flush()


if __name__ == "__main__":
    main()
