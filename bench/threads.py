"""How dralix and the peers scale with threads: decode and encode throughput of 1, 2, 4 and 8
threads at once (as many as the machine has cores), on the three public documents.

Three ways of sharing: `decode`, each thread decoding its own copy of the bytes; `encode`, each
thread encoding its own tree; `encode shared`, all threads encoding one and the same tree, where
the containers' own locks and reference counts are shared too. On a free-threaded build with the
GIL off the ideal scaling is the thread count; with the GIL it stays near 1.

Every library runs in a process of its own (`python bench/threads.py --library NAME`): on a
free-threaded interpreter, importing an extension module that does not declare itself safe without
the GIL turns the GIL on for the whole process, which would hide every library's scaling behind
it. A library whose import turned it on (`sys._is_gil_enabled()` after the import) is left out,
with a note. The cyclic collector runs as users run it, enabled: creating containers triggers its
collections, which on the free-threaded interpreter stop every thread. For dralix the decode rows
are timed again with `gc.disable()`, to show what the collector costs.

Wall-clock time over all threads: the figure is bytes of JSON read (the document as it is) or
written (its compact form) per second by all of them together. Each measurement is the best of a few rounds, as other processes on the machine
take cores away at random.
"""

from __future__ import annotations

import argparse
import gc
import json
import os
import subprocess
import sys
import sysconfig
import threading
import time
from collections.abc import Callable
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

THREAD_COUNTS = (1, 2, 4, 8)
MODES = ("decode", "encode", "encode shared")
# The libraries of bench/peers.py, in table order; each is tried in its own process.
LIBRARIES = ("dralix", "json", "ujson", "msgspec", "simplejson", "rapidjson", "simdjson", "yyjson")
GC_OFF = "decode, gc.disable()"


def cores() -> int:
    counter = getattr(os, "process_cpu_count", os.cpu_count)
    return counter() or 1


def thread_counts() -> list[int]:
    return [count for count in THREAD_COUNTS if count <= cores()] or [1]


def throughput(call: Callable, inputs: list[list[tuple[object, int]]], seconds: float) -> float:
    """Bytes per second of len(inputs) threads together, thread i calling `call` on its own
    `inputs[i]` ((argument, JSON size) pairs) round and round for about `seconds`."""
    count = len(inputs)
    ready = threading.Barrier(count + 1)
    stop = threading.Event()
    done = [0] * count
    ended = [0.0] * count

    def work(index: int) -> None:
        total = 0
        ready.wait()
        # At least one round each: a thread the scheduler leaves waiting until the deadline has
        # passed would otherwise count nothing, and the figure would read as no work at all.
        while True:
            for argument, size in inputs[index]:
                call(argument)
                total += size
            if stop.is_set():
                break
        done[index] = total
        ended[index] = time.perf_counter()

    threads = [threading.Thread(target=work, args=(i,)) for i in range(count)]
    for thread in threads:
        thread.start()
    ready.wait()
    start = time.perf_counter()
    time.sleep(seconds)
    stop.set()
    for thread in threads:
        thread.join()
    return sum(done) / (max(ended) - start)


def gil_state() -> str:
    check = getattr(sys, "_is_gil_enabled", None)
    if check is None:
        return "GIL build"
    return "GIL enabled" if check() else "GIL disabled"


def measure(name: str, documents: list[tuple[str, bytes]], seconds: float, rounds: int) -> dict:
    """In this process: {"results": {document: {mode: {threads: bytes per second}}}, "notes": [...]},
    or {"excluded": why} when the library cannot be imported or its import turned the GIL on."""
    from peers import load_peers

    gil_before = gil_state()
    peer = load_peers([name])[0]
    if peer.missing:
        return {"excluded": peer.missing}
    if gil_before == "GIL disabled" and gil_state() == "GIL enabled":
        return {"excluded": f"importing it turned the GIL on (sys._is_gil_enabled() is True after the import): "
                            f"it does not declare itself safe without the GIL"}
    encode = peer.encode_bytes or peer.encode_str
    results: dict[str, dict[str, dict[int, float]]] = {}
    notes = []
    for document, data in documents:
        value = json.loads(data)
        # The same check as the other sections, in short: a library that reads or writes the
        # document wrongly has no figure for it.
        problems = {}
        if peer.decode is not None and peer.decode(data) != value:
            problems["decode"] = "its result differs from the standard library's"
        if encode is not None and json.loads(encode(value)) != value:
            problems["encode"] = problems["encode shared"] = "its output reads back differently"
        # Bytes of JSON: those read when decoding, the compact text (what every encoder here
        # writes) when encoding.
        written = len(json.dumps(value, ensure_ascii=False, separators=(",", ":")).encode())
        calls: dict[str, tuple[Callable | None, Callable[[int], list[tuple[object, int]]]]] = {
            # Each thread gets its own bytes object, or its own decoded tree, or the one tree.
            "decode": (peer.decode, lambda _: [(bytes(bytearray(data)), len(data))]),
            "encode": (encode, lambda _: [(json.loads(data), written)]),
            "encode shared": (encode, lambda _: [(value, written)]),
        }
        if name == "dralix":
            calls[GC_OFF] = calls["decode"]
        results[document] = {}
        for mode, (call, inputs_of) in calls.items():
            if call is None:
                continue
            if mode in problems:
                notes.append(f"{document}, {mode}: {problems[mode]}")
                continue
            best: dict[int, float] = {}
            for count in thread_counts():
                inputs = [inputs_of(i) for i in range(count)]
                call(inputs[0][0][0])  # warm the caches and the library's once-made state
                enabled = gc.isenabled()
                if mode == GC_OFF:
                    gc.disable()
                try:
                    figures = []
                    for _ in range(rounds):
                        gc.collect()
                        figures.append(throughput(call, inputs, seconds))
                finally:
                    if enabled:
                        gc.enable()
                best[count] = max(figures)
            results[document][mode] = best
    return {"version": peer.version, "results": results, "notes": notes}


def run(seconds: float, rounds: int, libraries: list[str] | None = None, out=sys.stdout) -> dict:
    """Every library in a process of its own; the table printed, the figures returned."""
    counts = thread_counts()
    report: dict = {"python": sys.version.split()[0] + ("t" if sysconfig.get_config_var("Py_GIL_DISABLED") else ""),
                    "gil": gil_state_fresh(), "cores": cores(), "thread_counts": counts,
                    "seconds": seconds, "rounds": rounds, "libraries": {}}
    for name in libraries or LIBRARIES:
        print(f"threads: {name} ...", file=sys.stderr, flush=True)
        command = [sys.executable, str(Path(__file__).resolve()), "--library", name,
                   "--seconds", str(seconds), "--rounds", str(rounds)]
        result = subprocess.run(command, capture_output=True, text=True)
        if result.returncode != 0:
            tail = (result.stderr.strip().splitlines() or [f"exit status {result.returncode}"])[-1]
            report["libraries"][name] = {"excluded": f"its process failed: {tail}"[:200]}
        else:
            report["libraries"][name] = json.loads(result.stdout)
    print_table(report, out)
    return report


def gil_state_fresh() -> str:
    """The GIL of a fresh interpreter of this build, before any extension module is imported."""
    result = subprocess.run([sys.executable, "-c", "import sys; f = getattr(sys, '_is_gil_enabled', None); "
                             "print('GIL build' if f is None else 'GIL enabled' if f() else 'GIL disabled')"],
                            capture_output=True, text=True)
    return result.stdout.strip() or "unknown"


def rows(report: dict) -> list[tuple[str, str, str, dict[int, float]]]:
    """(document, mode, library, {threads: bytes per second}) of every figure, in table order."""
    found = []
    measured = {name: entry["results"] for name, entry in report["libraries"].items() if "results" in entry}
    documents = list(dict.fromkeys(doc for results in measured.values() for doc in results))
    for mode in (*MODES, GC_OFF):
        for document in documents:
            for name, results in measured.items():
                figures = results.get(document, {}).get(mode)
                if figures:
                    found.append((document, mode, name, {int(k): v for k, v in figures.items()}))
    return found


def print_table(report: dict, out=sys.stdout) -> None:
    counts = report["thread_counts"]
    top = counts[-1]
    print(f"\nthreads: Python {report['python']} ({report['gil']}), {report['cores']} cores; JSON bytes per wall-clock "
          f"second of all threads together, in MB/s, best of {report['rounds']} rounds of {report['seconds']:g} s; "
          f"scaling: {top} threads over 1; the collector enabled, as users run it", file=out)
    print(f"  {'document':<18} {'mode':<20} {'library':<11}" + "".join(f"{f'{c} thr':>9}" for c in counts)
          + f"{'scaling':>9}", file=out)
    for document, mode, name, figures in rows(report):
        print(f"  {document:<18} {mode:<20} {name:<11}" + "".join(f"{figures[c] / 1e6:9.0f}" for c in counts)
              + f"{figures[top] / figures[1]:8.2f}x", file=out)
    for name, entry in report["libraries"].items():
        if "excluded" in entry:
            print(f"  left out: {name}: {entry['excluded']}", file=out)
        for note in entry.get("notes", []):
            print(f"  n/a: {name}, {note}", file=out)


def markdown(report: dict) -> list[str]:
    counts = report["thread_counts"]
    top = counts[-1]
    lines = [f"**Threads**, Python {report['python']} ({report['gil']}), {report['cores']} cores: JSON MB per "
             f"wall-clock second of all threads together, and the scaling ({top} threads over 1)", "",
             "| document | mode | library | " + " | ".join(f"{c} threads" for c in counts) + " | scaling |",
             "|---|---|---|" + "---:|" * (len(counts) + 1)]
    for document, mode, name, figures in rows(report):
        lines.append(f"| {document} | {mode} | {name} | " + " | ".join(f"{figures[c] / 1e6:.0f}" for c in counts)
                     + f" | {figures[top] / figures[1]:.2f} |")
    lines.append("")
    for name, entry in report["libraries"].items():
        if "excluded" in entry:
            lines.append(f"- left out: {name}: {entry['excluded']}")
        for note in entry.get("notes", []):
            lines.append(f"- n/a: {name}, {note}")
    return lines


def main() -> int:
    parser = argparse.ArgumentParser(description="One library's thread scaling, in this process (see run.py).")
    parser.add_argument("--library", required=True, choices=LIBRARIES)
    parser.add_argument("--seconds", type=float, default=0.25)
    parser.add_argument("--rounds", type=int, default=2)
    args = parser.parse_args()
    import corpus

    print(json.dumps(measure(args.library, corpus.real_documents(), args.seconds, args.rounds)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
