"""Times dralix against the JSON libraries users would pick instead, on realistic documents.

    python bench/run.py [--quick] [--corpus DIR] [--peers dralix,json,...] [--rounds N]

For each document and direction (decode from bytes, encode to str, encode to bytes) every library
that offers the operation is first checked against the standard library's result, then timed:
warm-up calls, then rounds in which the libraries take turns (so drift in machine load hits all of
them alike), keeping each library's best round. Results go to stdout as tables, and to
build/bench/results.json and build/bench/results.png.
"""

from __future__ import annotations

import argparse
import gc
import json
import math
import os
import platform
import sys
import time
import tracemalloc
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import corpus  # noqa: E402
from peers import DIRECTION_TITLES, DIRECTIONS, Peer, load_peers  # noqa: E402

REPO = Path(__file__).resolve().parent.parent
BASELINE = "dralix"
# Each timed sample repeats the call until it lasts this long, so small user documents are measured
# above the timer's resolution; the generated documents need one call per sample.
MIN_SAMPLE_SECONDS = 0.005


# ---------------------------------------------------------------------------------------------
# Checking results. `==` alone would accept 1 for 1.0 or True, and 0.0 for -0.0; the comparison
# must be exact in type and in every float bit, and must survive deep documents without recursion.
# Paths are built only on the way down, which is cheap next to the decoding being checked.

def difference(a: object, b: object) -> str:
    """Where `a` first differs from `b` (empty when equal), e.g. "at [3]['name']: 'Ã©' != 'é'"."""
    stack = [(a, b, "")]
    while stack:
        x, y, path = stack.pop()
        if type(x) is not type(y):
            return f"at {path or 'top'}: {type(x).__name__} {_short(x)} != {type(y).__name__} {_short(y)}"
        if isinstance(x, dict):
            if list(x) != list(y):
                return f"at {path or 'top'}: keys {_short(list(x))} != {_short(list(y))}"
            stack.extend((v, w, f"{path}[{k!r}]") for (k, v), w in zip(reversed(x.items()), reversed(y.values())))
        elif isinstance(x, list):
            if len(x) != len(y):
                return f"at {path or 'top'}: length {len(x)} != {len(y)}"
            stack.extend((v, w, f"{path}[{i}]") for i, v, w in zip(range(len(x) - 1, -1, -1), reversed(x), reversed(y)))
        elif x != y or (isinstance(x, float) and math.copysign(1.0, x) != math.copysign(1.0, y)):
            return f"at {path or 'top'}: {_short(x)} != {_short(y)}"
    return ""


def _short(value: object) -> str:
    text = repr(value)
    return text if len(text) <= 40 else text[:37] + "..."


def check(peer: Peer, direction: str, data: bytes, expected: object) -> str:
    """Empty when the peer's result is exactly the standard library's, else the reason it is not."""
    operation = peer.operation(direction)
    try:
        result = operation(data if direction == "decode" else expected)
        if direction != "decode":
            wanted = str if direction == "encode_str" else bytes
            if type(result) is not wanted:
                return f"returned {type(result).__name__}, not {wanted.__name__}"
            result = json.loads(result)
    except Exception as error:  # noqa: BLE001 - any failure disqualifies the peer for this document
        return f"{type(error).__name__}: {error}"[:120]
    found = difference(result, expected)
    return f"result differs from the standard library's {found}" if found else ""


# ---------------------------------------------------------------------------------------------
# Timing.

# The calls timed are single-threaded and bound by the processor, so the processor time of this
# thread measures them as the wall clock does on an idle machine, while leaving out the time the
# system hands to other processes: on a shared machine it is far steadier. `--clock wall` is there
# for those who want the other.
CLOCKS = {"cpu": time.thread_time, "wall": time.perf_counter}


def sample(operation, argument, repeat: int, clock=time.thread_time) -> float:
    start = clock()
    for _ in range(repeat):
        operation(argument)
    return (clock() - start) / repeat


def time_interleaved(operations: dict[str, object], argument, rounds: int, warmup: int,
                     clock=time.thread_time) -> dict[str, float]:
    """Best seconds per call for each operation, the operations taking turns in every round."""
    repeats = {}
    for name, operation in operations.items():
        single = min(sample(operation, argument, 1, clock) for _ in range(max(1, warmup)))
        repeats[name] = max(1, math.ceil(MIN_SAMPLE_SECONDS / max(single, 1e-9)))
    best = {name: math.inf for name in operations}
    names = list(operations)
    for round_index in range(rounds):
        # The cyclic collector stays on, as in real use (a decoder that creates many containers
        # pays for the collections it triggers, or avoids them); each round starts it afresh.
        gc.collect()
        # Rotate the order each round so no library always runs right after the same neighbour.
        shift = round_index % len(names)
        for name in names[shift:] + names[:shift]:
            best[name] = min(best[name], sample(operations[name], argument, repeats[name], clock))
    return best


def peak_decode_memory(peer: Peer, data: bytes) -> int:
    gc.collect()
    tracemalloc.start()
    try:
        tracemalloc.reset_peak()
        result = peer.decode(data)
        peak = tracemalloc.get_traced_memory()[1]
        del result
    finally:
        tracemalloc.stop()
    return peak


# ---------------------------------------------------------------------------------------------
# Reporting.

def geometric_mean(values: list[float]) -> float | None:
    return math.exp(sum(map(math.log, values)) / len(values)) if values else None


def summarize(results: dict, peers: list[str]) -> dict:
    """Per direction and library: geometric mean of (library time / dralix time) over documents."""
    summary = {}
    for direction, by_document in results.items():
        ratios = {}
        for name in peers:
            values = [row[name]["seconds"] / row[BASELINE]["seconds"] for row in by_document.values()
                      if row.get(name, {}).get("seconds") and row.get(BASELINE, {}).get("seconds")]
            ratios[name] = geometric_mean(values)
        summary[direction] = ratios
    return summary


def format_size(size: int) -> str:
    if size >= 100_000:
        return f"{size / 1e6:.2f} MB"
    return f"{size / 1e3:.1f} kB" if size >= 1000 else f"{size} B"


def format_time(seconds: float) -> str:
    if seconds >= 1:
        return f"{seconds:.2f} s"
    if seconds >= 1e-3:
        return f"{seconds * 1e3:.2f} ms"
    return f"{seconds * 1e6:.1f} us"


def print_tables(results: dict, summary: dict, sizes: dict[str, int], peers: list[str], clock_name: str,
                 out=sys.stdout) -> None:
    for direction, by_document in results.items():
        names = [name for name in peers if any(name in row for row in by_document.values())]
        if not names:
            continue
        width = max(12, *(len(name) + 2 for name in names))
        print(f"\n{DIRECTION_TITLES[direction]}: best {clock_name} time per call, and in brackets the time relative "
              f"to dralix (above 1.00: dralix is faster)", file=out)
        print(f"{'document':<18}{'size':>9}  " + "".join(f"{name:>{width}}" for name in names), file=out)
        for document, row in by_document.items():
            cells = []
            for name in names:
                entry = row.get(name)
                if entry is None:
                    cells.append("-")
                elif not entry.get("seconds"):
                    cells.append("n/a")
                else:
                    cells.append(format_time(entry["seconds"]))
            print(f"{document:<18}{format_size(sizes[document]):>9}  " + "".join(f"{c:>{width}}" for c in cells),
                  file=out)
            ratios = []
            for name in names:
                entry, base = row.get(name), row.get(BASELINE)
                if entry and entry.get("seconds") and base and base.get("seconds"):
                    ratios.append(f"({entry['seconds'] / base['seconds']:.2f})")
                else:
                    ratios.append("")
            if any(ratios):
                print(f"{'':<29}" + "".join(f"{c:>{width}}" for c in ratios), file=out)
        means = [summary[direction].get(name) for name in names]
        print(f"{'geometric mean':<29}" + "".join(f"{f'{m:.2f}' if m else 'n/a':>{width}}" for m in means), file=out)
        rivals = {name: m for name, m in summary[direction].items() if m and name != BASELINE}
        if rivals:
            fastest = min(rivals, key=rivals.get)
            ratio = rivals[fastest]
            verdict = f"dralix is {ratio:.2f}x as fast" if ratio >= 1 else f"dralix takes {1 / ratio:.2f}x as long"
            print(f"fastest peer by geometric mean: {fastest}; {verdict}", file=out)


def markdown(report: dict) -> str:
    """The tables as Markdown, for a README: time per call in ms and, in brackets, relative to dralix."""
    m = report["machine"]
    lines = [f"Python {m['python']}, {m['cpu']}, {m['cores']} cores, {m['system']}; best "
             f"{'processor' if report['settings']['clock'] == 'cpu' else 'elapsed'} time of "
             f"{report['settings']['rounds']} rounds, in ms, and in brackets relative to dralix "
             f"(above 1: dralix is faster)."]
    for direction, rows in report["results"].items():
        names = [n for n in report["libraries"] if any(n in row for row in rows.values())]
        if not rows or not names:
            continue
        means = report["geometric_mean_ratio_to_dralix"][direction]
        lines += ["", f"**{DIRECTION_TITLES[direction]}**", "",
                  "| document | " + " | ".join(names) + " |", "|---|" + "---:|" * len(names)]
        for document, row in rows.items():
            cells = []
            for name in names:
                entry, base = row.get(name), row.get(BASELINE)
                if entry is None:
                    cells.append("")
                elif not entry.get("seconds"):
                    cells.append("n/a")
                elif base and base.get("seconds") and name != BASELINE:
                    cells.append(f"{entry['seconds'] * 1e3:.2f} ({entry['seconds'] / base['seconds']:.2f})")
                else:
                    cells.append(f"{entry['seconds'] * 1e3:.2f}")
            lines.append(f"| {document} | " + " | ".join(cells) + " |")
        lines.append("| geometric mean | " + " | ".join(f"{means[n]:.2f}" if means.get(n) else "n/a" for n in names) + " |")
    memory = report.get("decode_peak_memory")
    if memory:
        lines += ["", f"Peak memory traced by `tracemalloc` while decoding {memory['document']}: "
                  + ", ".join(f"{name} {peak / 1e6:.1f} MB" for name, peak in memory["peak_bytes"].items())
                  + " (memory a library takes from `malloc` directly is not traced)."]
    return "\n".join(lines) + "\n"


def machine() -> dict:
    cpu = platform.processor() or platform.machine()
    try:
        for line in Path("/proc/cpuinfo").read_text().splitlines():
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    except OSError:
        pass
    return {"cpu": cpu, "cores": os.cpu_count(), "machine": platform.machine(), "system": platform.platform(),
            "python": platform.python_version(), "implementation": platform.python_implementation()}


# ---------------------------------------------------------------------------------------------

def load_documents(args) -> list[tuple[str, bytes]]:
    if args.corpus:
        files = sorted(Path(args.corpus).glob("*.json"))
        if not files:
            sys.exit(f"no .json files in {args.corpus}")
        return [(path.name, path.read_bytes()) for path in files]
    documents = corpus.generate(args.scale)
    corpus.write(args.out / "corpus", documents)
    return documents


def parse_arguments(argv: list[str]) -> argparse.Namespace:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--quick", action="store_true", help="smaller documents and fewer rounds (about 4x faster)")
    parser.add_argument("--corpus", type=Path, help="time the .json files of this directory instead of the generated ones")
    parser.add_argument("--peers", help="comma-separated libraries to compare (default: all); dralix is always included")
    parser.add_argument("--directions", default=",".join(DIRECTIONS), help="comma-separated subset of " + ", ".join(DIRECTIONS))
    parser.add_argument("--rounds", type=int, help="timed rounds per library (default 7, quick 3)")
    parser.add_argument("--clock", choices=sorted(CLOCKS), default="cpu",
                        help="cpu: processor time of the timing thread (default, steady under load); wall: elapsed time")
    parser.add_argument("--warmup", type=int, default=2, help="untimed calls per library before timing")
    parser.add_argument("--scale", type=float, help="generated document size factor (default 1.0, quick 0.25)")
    parser.add_argument("--out", type=Path, default=REPO / "build" / "bench", help="directory for results.json and results.png")
    parser.add_argument("--no-chart", action="store_true", help="skip the PNG chart")
    args = parser.parse_args(argv)
    args.rounds = args.rounds or (3 if args.quick else 7)
    args.scale = args.scale or (0.25 if args.quick else 1.0)
    if args.quick:
        args.warmup = min(args.warmup, 1)
    return args


def main(argv: list[str] | None = None) -> int:
    args = parse_arguments(sys.argv[1:] if argv is None else argv)
    names = args.peers.split(",") if args.peers else None
    if names and BASELINE not in names:
        names.insert(0, BASELINE)
    peers = load_peers(names)
    directions = [d for d in args.directions.split(",") if d in DIRECTIONS]
    args.out.mkdir(parents=True, exist_ok=True)

    started = time.perf_counter()
    print(f"Python {platform.python_version()} on {machine()['cpu']} ({os.cpu_count()} cores)", flush=True)
    for peer in peers:
        print(f"  {peer.name:<11} {peer.missing or peer.version}", flush=True)
    if any(p.name == BASELINE and p.missing for p in peers):
        print("dralix itself cannot be imported: its column will be empty", flush=True)
    available = [p for p in peers if not p.missing]

    print("preparing documents ...", file=sys.stderr, flush=True)
    documents = load_documents(args)
    sizes, expected, encoded_sizes, problems = {}, {}, {}, []
    for name, data in documents:
        try:
            expected[name] = json.loads(data)
        except ValueError as error:
            problems.append(f"{name}: skipped, the standard library cannot decode it ({error})")
            continue
        sizes[name] = len(data)
        encoded_sizes[name] = len(json.dumps(expected[name], ensure_ascii=False, separators=(",", ":")).encode())
    documents = [(name, data) for name, data in documents if name in expected]

    steps = [(direction, name, data) for direction in directions for name, data in documents]
    results: dict[str, dict[str, dict]] = {direction: {} for direction in directions}
    for index, (direction, name, data) in enumerate(steps, 1):
        print(f"[{index:>2}/{len(steps)}] {direction:<12} {name:<18}", end="", file=sys.stderr, flush=True)
        row: dict[str, dict] = {}
        operations = {}
        for peer in available:
            operation = peer.operation(direction)
            if operation is None:
                continue
            failure = check(peer, direction, data, expected[name])
            if failure:
                row[peer.name] = {"seconds": None, "problem": failure}
                problems.append(f"{peer.name}, {direction}, {name}: {failure}")
            else:
                operations[peer.name] = operation
        argument = data if direction == "decode" else expected[name]
        for peer_name, seconds in time_interleaved(operations, argument, args.rounds, args.warmup,
                                                     CLOCKS[args.clock]).items():
            row[peer_name] = {"seconds": seconds}
        results[direction][name] = {peer.name: row[peer.name] for peer in available if peer.name in row}
        print(f" {time.perf_counter() - started:6.1f} s", file=sys.stderr, flush=True)

    memory = {}
    if "decode" in directions and documents:
        largest, data = max(documents, key=lambda item: len(item[1]))
        print(f"peak memory while decoding {largest} ...", file=sys.stderr, flush=True)
        for peer in available:
            if peer.decode is not None and results["decode"][largest].get(peer.name, {}).get("seconds"):
                memory[peer.name] = peak_decode_memory(peer, data)
        memory = {"document": largest, "size": len(data), "peak_bytes": memory}

    peer_names = [p.name for p in available]
    summary = summarize(results, peer_names)
    table_sizes = {name: sizes[name] for name in sizes}
    print_tables(results, summary, table_sizes, peer_names, "processor" if args.clock == "cpu" else "elapsed")
    if memory:
        print(f"\npeak traced memory (tracemalloc) while decoding {memory['document']} "
              f"({format_size(memory['size'])}); memory a library takes from malloc directly is not seen")
        for name, peak in memory["peak_bytes"].items():
            print(f"  {name:<11} {peak / 1e6:8.1f} MB")
    for problem in problems:
        print(f"note: {problem}")

    report = {
        "machine": machine(),
        "settings": {"rounds": args.rounds, "warmup": args.warmup, "scale": args.scale, "clock": args.clock,
                     "corpus": str(args.corpus) if args.corpus else "generated"},
        "libraries": {p.name: p.missing or p.version for p in peers},
        "documents": {name: {"bytes": sizes[name], "encoded_bytes": encoded_sizes[name]} for name in sizes},
        "results": results,
        "geometric_mean_ratio_to_dralix": summary,
        "decode_peak_memory": memory,
        "problems": problems,
    }
    (args.out / "results.json").write_text(json.dumps(report, indent=2) + "\n")
    (args.out / "results.md").write_text(markdown(report))
    written = [args.out / "results.json", args.out / "results.md"]
    if not args.no_chart:
        try:
            import chart

            chart.write(report, args.out / "results.png")
            written.append(args.out / "results.png")
        except ImportError as error:
            print(f"no chart: {error}")
    print(f"\nwrote {', '.join(str(p) for p in written)} in {time.perf_counter() - started:.0f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
