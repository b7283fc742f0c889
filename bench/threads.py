"""How dralix scales with threads: encode and decode throughput of 1 and 2 threads at once, each
thread over its own copy of the document, so nothing is shared but the module. On a free-threaded
build with the GIL off the ideal scaling is the thread count; with the GIL it stays near 1.

Wall-clock time over all threads: the figure is bytes of JSON read or written per second by all
of them together. Each measurement is the best of a few rounds, as other processes on the machine
take cores away at random.
"""

from __future__ import annotations

import json
import sys
import threading
import time
from collections.abc import Callable

THREAD_COUNTS = (1, 2)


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
        while not stop.is_set():
            for argument, size in inputs[index]:
                call(argument)
                total += size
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


def run(documents: list[tuple[str, bytes]], seconds: float, rounds: int) -> dict:
    """{document: {direction: {threads: bytes per second}}} for dralix, printed as a table."""
    import dralix

    directions: dict[str, tuple[Callable, Callable[[bytes], object]]] = {
        # Each thread gets its own bytes object or its own decoded tree.
        "decode": (dralix.loadb, lambda data: bytes(bytearray(data))),
        "encode": (dralix.dumps, json.loads),
    }
    results: dict[str, dict[str, dict[int, float]]] = {}
    print(f"\nthreads: dralix with 1 and 2 threads at once, each over its own copy ({gil_state()}), "
          "all threads' JSON bytes per wall-clock second, best of "
          f"{rounds} rounds of {seconds:g} s")
    print(f"  {'document':<20} {'direction':<9} {'1 thread MB/s':>13} {'2 threads MB/s':>14}  scaling")
    for name, data in documents:
        results[name] = {}
        for direction, (call, copy) in directions.items():
            best: dict[int, float] = {}
            for count in THREAD_COUNTS:
                inputs = [[(copy(data), len(data))] for _ in range(count)]
                call(inputs[0][0][0])  # warm the caches and the module's once-made state
                best[count] = max(throughput(call, inputs, seconds) for _ in range(rounds))
            results[name][direction] = best
            print(f"  {name:<20} {direction:<9} {best[1] / 1e6:13.1f} {best[2] / 1e6:14.1f}  {best[2] / best[1]:6.2f}x",
                  flush=True)
    return {"gil": gil_state(), "seconds": seconds, "rounds": rounds, "bytes_per_second": results}
