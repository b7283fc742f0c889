"""Times dralix against the JSON libraries users would pick instead, on realistic documents.

    python bench/run.py [--quick] [--corpus DIR] [--sections documents,small,threads] [--peers dralix,json,...]

Three sections, and a fourth on free-threaded builds. `documents`: whole documents of a few MB, the public ones of bench/data and a
generated corpus (or the .json files of --corpus DIR instead). `small`: families of small
documents (single records of the public documents, generated API records, tiny values) timed one
call at a time, where a library's fixed cost per call matters as much as its speed per byte.
`cold`: the documents encoded as a server encodes data it has just built: before every timed call
the objects are made anew (new `str` objects, with none of the UTF-8 forms the interpreter caches
on a str once something asked for it), where `documents` encodes the same objects again and again.

For each document or family and direction (decode from bytes, encode to str, encode to bytes)
every library that offers the operation is first checked against the standard library's result,
then timed: warm-up calls, then rounds in which the libraries take turns (so drift in machine load
hits all of them alike), keeping each library's best round. A timed sample is a loop calling the
operation on each document of the family in turn, repeated for a few milliseconds; the cost of the
bare loop, timed alongside, is taken off, so the figure is the time of one call. Beside the
libraries, `pickle` and `marshal` are timed on the same objects: they build or walk the same
Python objects with almost no syntax work, and the faster of the two is the floor that each
library's time is also divided by. A document nobody reads correctly is reported as skipped, and
a library that fails one is left out of that row only (n/a, with the reason in the notes).
`threads` (by default on free-threaded builds only): decode and encode throughput of 1, 2, 4 and 8
threads, each over its own data or all encoding one shared tree, of dralix and of every peer whose
import keeps the GIL off, each library in a process of its own (bench/threads.py).
Results go to stdout as tables, ending with a summary table (per section and direction: dralix's
time, each peer's ratio, the fastest peer, the rows where a peer is ahead, and why each n/a is
one), and to build/bench/ (or --out DIR): results.json (every figure
and the settings), results.md (the tables in Markdown) and results.png (the chart).
"""

from __future__ import annotations

import argparse
import gc
import json
import marshal
import math
import os
import pickle
import platform
import sys
import sysconfig
import time
import tracemalloc
from collections.abc import Callable
from dataclasses import dataclass
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import corpus  # noqa: E402
import threads  # noqa: E402
from peers import DIRECTION_TITLES, DIRECTIONS, Peer, load_peers  # noqa: E402

REPO = Path(__file__).resolve().parent.parent
BASELINE = "dralix"
FLOORS = ("pickle", "marshal")
SECTIONS = ("documents", "small", "cold", "threads")
SECTION_TITLES = {"documents": "documents", "small": "small documents, per call",
                  "cold": "documents made anew before each call"}
FREE_THREADED = bool(sysconfig.get_config_var("Py_GIL_DISABLED"))
# Each timed sample repeats its loop until it lasts this long, so that calls of tens of
# nanoseconds are measured far above the timer's resolution; a large document needs one call.
MIN_SAMPLE_SECONDS = 0.005
# A small-document family with fewer documents (a tiny value) is repeated up to this many per
# loop, so the loop's own cost per pass stays negligible next to the calls.
SMALL_LOOP = 100


# ---------------------------------------------------------------------------------------------
# Checking results. `==` alone would accept 1 for 1.0 or True, and 0.0 for -0.0; the comparison
# must be exact in type and in every float bit, and must survive deep documents without recursion.
# Paths are built only on the way down, which is cheap next to the decoding being checked.

def first_difference(a: object, b: object) -> tuple[str, str, object, object] | None:
    """Where `a` first differs from `b`: (what differs: "type", "keys", "length" or "value", the
    path, the two values), or None when they are equal."""
    stack = [(a, b, "")]
    while stack:
        x, y, path = stack.pop()
        if type(x) is not type(y):
            return "type", path or "top", x, y
        if isinstance(x, dict):
            if list(x) != list(y):
                return "keys", path or "top", list(x), list(y)
            stack.extend((v, w, f"{path}[{k!r}]") for (k, v), w in zip(reversed(x.items()), reversed(y.values())))
        elif isinstance(x, list):
            if len(x) != len(y):
                return "length", path or "top", x, y
            stack.extend((v, w, f"{path}[{i}]") for i, v, w in zip(range(len(x) - 1, -1, -1), reversed(x), reversed(y)))
        elif x != y or (isinstance(x, float) and math.copysign(1.0, x) != math.copysign(1.0, y)):
            return "value", path or "top", x, y
    return None


def difference(a: object, b: object) -> str:
    """Where `a` first differs from `b` (empty when equal), e.g. "at [3]['name']: 'Ã©' != 'é'"."""
    found = first_difference(a, b)
    if found is None:
        return ""
    kind, path, x, y = found
    if kind == "type":
        return f"at {path}: {type(x).__name__} {_short(x)} != {type(y).__name__} {_short(y)}"
    if kind == "keys":
        return f"at {path}: keys {_short(x)} != {_short(y)}"
    if kind == "length":
        return f"at {path}: length {len(x)} != {len(y)}"
    return f"at {path}: {_short(x)} != {_short(y)}"


def read_as_latin1(result: object, expected: object) -> tuple[str, str] | None:
    """The first pair of differing strs, when the whole difference is that strings came back as
    their UTF-8 bytes read as Latin-1 (one character per byte): "名" as "å\x90\x8d"."""
    found = first_difference(result, expected)
    if found is None:
        return None
    kind, _, x, y = found
    pairs = list(zip(x, y)) if kind == "keys" and len(x) == len(y) else [(x, y)] if kind == "value" else []
    for got, wanted in pairs:
        if got == wanted:
            continue
        if not (isinstance(got, str) and isinstance(wanted, str)):
            return None
        try:
            if got.encode("latin-1").decode("utf-8") != wanted:
                return None
        except UnicodeError:
            return None
        return got, wanted
    return None


def _short(value: object) -> str:
    text = repr(value)
    return text if len(text) <= 40 else text[:37] + "..."


def non_finite(value: object) -> str:
    """Where the first NaN or infinity of a decoded document is (empty when there is none)."""
    stack = [(value, "")]
    while stack:
        x, path = stack.pop()
        if isinstance(x, float) and not math.isfinite(x):
            return f"{x!r} at {path or 'top'}"
        if isinstance(x, dict):
            stack.extend((v, f"{path}[{k!r}]") for k, v in reversed(x.items()))
        elif isinstance(x, list):
            stack.extend((v, f"{path}[{i}]") for i, v in zip(range(len(x) - 1, -1, -1), reversed(x)))
    return ""


def _fresh(x: object) -> object:
    return x.encode("utf-8", "surrogatepass").decode("utf-8", "surrogatepass") if type(x) is str else x


def unshared(value: object) -> object:
    """A copy of a decoded document in which no two places hold the same `str` object.

    The standard library's decoder gives equal keys one shared object; dralix creates every key
    afresh, as most decoders do. The objects every library encodes, and the floor's `pickle` and
    `marshal` copies, are built this way so that none of them gets shared keys for free
    (both would write a back-reference instead of the key)."""
    if not isinstance(value, (dict, list)):
        return _fresh(value)
    top: object = {} if isinstance(value, dict) else []
    stack = [(value, top)]
    while stack:
        source, target = stack.pop()
        pairs = source.items() if isinstance(source, dict) else enumerate(source)
        for key, item in pairs:
            if isinstance(item, (dict, list)):
                copy: object = {} if isinstance(item, dict) else []
                stack.append((item, copy))
            else:
                copy = _fresh(item)
            if isinstance(target, dict):
                target[_fresh(key)] = copy
            else:
                target.append(copy)
    return top


@dataclass(frozen=True)
class Fresh:
    """Objects to be encoded cold: every timed sample gets copies made just before it, so no str
    in them has been encoded yet. marshal copies at C speed (fresh, unshared, uninterned strs, as
    `unshared` gives); a value marshal cannot take (too deep) is copied by `unshared`."""

    values: list

    def make(self) -> list:
        copies = []
        for value in self.values:
            try:
                copies.append(marshal.loads(marshal.dumps(value)))
            except ValueError:
                copies.append(unshared(value))
        return copies


@dataclass
class Case:
    """One row of a table: a whole document, or a family of small documents timed call by call."""

    name: str
    texts: list[bytes]  # what decoders read, one call each
    values: list[object]  # what the standard library reads from each text, with no `str` shared
    description: str = ""
    distinct: int = 1  # how many of the texts differ; the rest repeat them to fill the loop

    @property
    def size(self) -> float:
        return sum(map(len, self.texts)) / len(self.texts)

    @property
    def encoded_size(self) -> float:
        return sum(len(json.dumps(v, ensure_ascii=False, separators=(",", ":")).encode("utf-8", "surrogatepass"))
                   for v in self.values[:self.distinct]) / self.distinct


def prepare(name: str, texts: list[bytes], description: str = "", loop: int = 1) -> tuple[Case | None, str]:
    """The case for these texts, or None and the reason it is skipped."""
    values = []
    for index, text in enumerate(texts):
        where = f" (document {index + 1} of {len(texts)})" if len(texts) > 1 else ""
        try:
            value = json.loads(text)
        except (ValueError, RecursionError) as error:
            return None, f"skipped: the standard library cannot decode it{where} ({error})"
        found = non_finite(value)
        if found:
            return None, (f"skipped: the standard library reads a non-finite float from it{where} ({found}); "
                          "the NaN and Infinity that json.dump writes by default are not JSON, and a number beyond "
                          "the float range such as 1e400 has no float value, so strict decoders, dralix among them, "
                          "refuse it and there is nothing to compare")
        values.append(unshared(value))
    distinct = len(texts)
    copies = max(1, math.ceil(loop / distinct))
    return Case(name, texts * copies, values * copies, description, distinct), ""


# Why a peer fails a check, in a few words, when the failure has a cause the harness can show;
# the n/a notes group a peer's failing rows by it. These only explain: the row stays n/a.
LATIN1 = ("returns each non-ASCII character of a string as its UTF-8 bytes read as Latin-1, one character "
          "per byte (e.g. {example}), from bytes and from str input alike: the peer's fault")
STR_AS_TEXT = ("takes a top-level str as JSON text to parse, not as a value to encode ({peer}'s dumps({sample!r}) "
               "gives {echo!r}), so it cannot encode a str on its own: the peer's API, not a harness error")


def check(peer: Peer, direction: str, case: Case) -> tuple[str, str]:
    """("", "") when the peer's results are exactly the standard library's, else the reason they
    are not and, when it can be shown, its cause (see LATIN1 and STR_AS_TEXT)."""
    operation = peer.operation(direction)
    for index in range(case.distinct):
        where = f" (document {index + 1} of {case.distinct})" if case.distinct > 1 else ""
        expected = case.values[index]
        try:
            result = operation(case.texts[index] if direction == "decode" else expected)
            if direction != "decode":
                wanted = str if direction == "encode_str" else bytes
                if type(result) is not wanted:
                    return f"returned {type(result).__name__}, not {wanted.__name__}", ""
                result = json.loads(result)
        except Exception as error:  # noqa: BLE001 - any failure disqualifies the peer for this row
            failure = f"{type(error).__name__}: {error}"[:120] + where
            return failure, encodes_str_as_text(peer, direction, expected)
        found = difference(result, expected)
        if found:
            garbled = read_as_latin1(result, expected)
            cause = ""
            if garbled and direction == "decode":
                # The same text given as a str: does the peer garble it there too?
                try:
                    again = read_as_latin1(operation(case.texts[index].decode("utf-8")), expected)
                except Exception:  # noqa: BLE001 - a peer that takes bytes only shows nothing more
                    again = None
                if again:
                    char = next(c for c in garbled[1] if ord(c) > 127)
                    cause = LATIN1.format(example=f"{char.encode('utf-8').decode('latin-1')!r} for {char!r}")
            return f"result differs from the standard library's {found}{where}", cause
    return "", ""


def encodes_str_as_text(peer: Peer, direction: str, value: object) -> str:
    """STR_AS_TEXT when the peer's encoder, failing on a top-level str, hands back the JSON text
    of a str given that text instead."""
    if direction == "decode" or type(value) is not str:
        return ""
    sample = json.dumps("abc")
    try:
        echo = peer.operation(direction)(sample)
    except Exception:  # noqa: BLE001
        return ""
    if (echo.decode() if isinstance(echo, bytes) else echo) != sample:
        return ""
    return STR_AS_TEXT.format(peer=peer.name, sample=sample, echo=echo)


def floor_operations(direction: str, case: Case) -> tuple[dict[str, tuple[Callable, list]], dict[str, str]]:
    """`pickle` and `marshal` on the case's objects: loading their own serialization for decoding,
    serializing for encoding; each is checked to give back the same objects."""
    operations, problems = {}, {}
    for name, module in (("pickle", pickle), ("marshal", marshal)):
        try:
            serialized = [module.dumps(value) for value in case.values[:case.distinct]]
            for data, value in zip(serialized, case.values):
                found = difference(module.loads(data), value)
                if found:
                    raise ValueError(f"round trip differs {found}")
        except Exception as error:  # noqa: BLE001 - e.g. marshal's nesting limit
            problems[name] = f"{type(error).__name__}: {error}"[:120]
            continue
        if direction == "decode":
            copies = len(case.values) // case.distinct
            operations[name] = (module.loads, serialized * copies)
        else:
            operations[name] = (module.dumps, case.values)
    return operations, problems


# ---------------------------------------------------------------------------------------------
# Timing.

# The calls timed are single-threaded and bound by the processor, so the processor time of this
# thread measures them as the wall clock does on an idle machine, while leaving out the time the
# system hands to other processes: on a shared machine it is far steadier. `--clock wall` is there
# for those who want the other.
CLOCKS = {"cpu": time.thread_time, "wall": time.perf_counter}
LOOP = "(loop)"


def sample(function: Callable | None, items: list, repeat: int, clock=time.thread_time) -> float:
    """Seconds per item of `repeat` passes calling `function` on every item (None: the bare loop)."""
    if function is None:
        start = clock()
        for _ in range(repeat):
            for item in items:  # noqa: B007 - the loop's own cost is what is measured
                pass
    else:
        start = clock()
        for _ in range(repeat):
            for item in items:
                function(item)
    return (clock() - start) / (repeat * len(items))


def time_interleaved(operations: dict[str, tuple[Callable | None, list]], rounds: int, warmup: int,
                     clock=time.thread_time) -> tuple[dict[str, float], dict[str, str]]:
    """Best seconds per call of each operation, the operations taking turns in every round, and
    the failure of each one that raised (it is dropped from the rest of the rounds)."""
    failures: dict[str, str] = {}
    repeats = {}
    for name, (function, items) in operations.items():
        try:
            if isinstance(items, Fresh):
                # Every copy is encoded once: a second pass over it would be warm.
                for _ in range(max(1, warmup)):
                    sample(function, items.make(), 1, clock)
                repeats[name] = 1
                continue
            single = min(sample(function, items, 1, clock) * len(items) for _ in range(max(1, warmup)))
        except Exception as error:  # noqa: BLE001 - a failing library loses its cell, not the run
            failures[name] = f"{type(error).__name__} while timing: {error}"[:120]
            continue
        repeats[name] = max(1, math.ceil(MIN_SAMPLE_SECONDS / max(single, 1e-9)))
    best = {name: math.inf for name in repeats}
    names = list(repeats)
    for round_index in range(rounds):
        if not names:
            break
        # The cyclic collector stays on, as in real use (a decoder that creates many containers
        # pays for the collections it triggers, or avoids them); each round starts it afresh.
        gc.collect()
        # Rotate the order each round so no library always runs right after the same neighbour.
        shift = round_index % len(names)
        for name in names[shift:] + names[:shift]:
            function, items = operations[name]
            try:
                if isinstance(items, Fresh):
                    items = items.make()
                best[name] = min(best[name], sample(function, items, repeats[name], clock))
            except Exception as error:  # noqa: BLE001
                failures[name] = f"{type(error).__name__} while timing: {error}"[:120]
        names = [name for name in names if name not in failures]
    return {name: seconds for name, seconds in best.items() if name not in failures}, failures


def time_case(direction: str, case: Case, peers: list[Peer], rounds: int, warmup: int, clock,
              cold: bool = False) -> tuple[dict, list[str]]:
    """One row: {library: {"seconds": s or None, "problem": ...}}, pickle and marshal included, and
    notes. `cold` (encoding only): each sample encodes objects made anew just before it."""
    row: dict[str, dict] = {}
    notes = []
    operations: dict[str, tuple[Callable | None, list | Fresh]] = {}
    argument = case.texts if direction == "decode" else Fresh(case.values) if cold else case.values
    for peer in peers:
        operation = peer.operation(direction)
        if operation is None:
            continue
        failure, cause = check(peer, direction, case)
        if failure:
            row[peer.name] = {"seconds": None, "problem": failure} | ({"cause": cause} if cause else {})
            notes.append(f"{peer.name}, {direction}, {case.name}: {failure}")
        else:
            operations[peer.name] = (operation, argument)
    if not operations:
        if row:
            notes.append(f"{case.name}, {direction}: skipped, no library passes the check")
        return row, notes
    floors, floor_problems = floor_operations(direction, case)
    for name, problem in floor_problems.items():
        row[name] = {"seconds": None, "problem": problem}
        notes.append(f"{name} (floor), {direction}, {case.name}: {problem}")
    operations.update({name: (function, Fresh(items) if cold else items) for name, (function, items) in floors.items()})
    operations[LOOP] = (None, case.values)
    best, failures = time_interleaved(operations, rounds, warmup, clock)
    loop = best.pop(LOOP, 0.0)
    for name, problem in failures.items():
        row[name] = {"seconds": None, "problem": problem}
        notes.append(f"{name}, {direction}, {case.name}: {problem}")
    for name, seconds in best.items():
        # The bare loop is a few nanoseconds per item; a call is never cheaper than that, but
        # noise must not make a time zero or negative.
        row[name] = {"seconds": max(seconds - loop, seconds / 10)}
    order = [p.name for p in peers] + list(FLOORS)
    return {name: row[name] for name in order if name in row}, notes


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
# Summaries. Every mean compares two libraries over the same rows: a peer that fails some rows is
# compared with dralix, and with other peers, only on the rows both have.

def seconds_of(row: dict, name: str) -> float | None:
    return (row.get(name) or {}).get("seconds")


def geometric_mean(values: list[float]) -> float | None:
    return math.exp(sum(map(math.log, values)) / len(values)) if values else None


def floor_of(row: dict) -> tuple[str, float] | None:
    timed = [(seconds_of(row, name), name) for name in FLOORS if seconds_of(row, name)]
    if not timed:
        return None
    seconds, name = min(timed)
    return name, seconds


def fastest_in_row(row: dict) -> tuple[str, float] | None:
    timed = [(seconds, name) for name, entry in row.items()
             if name not in FLOORS and name != BASELINE and (seconds := entry.get("seconds"))]
    if not timed:
        return None
    seconds, name = min(timed)
    return name, seconds


def mean_ratio(rows: dict, over: Callable[[dict], float | None], name: str) -> tuple[float | None, int]:
    """Geometric mean of (time of `name` / `over(row)`) over the rows where both exist, and their count."""
    ratios = [seconds_of(row, name) / base for row in rows.values() if seconds_of(row, name) and (base := over(row))]
    return geometric_mean(ratios), len(ratios)


def fastest_peer(rows: dict, names: list[str]) -> str | None:
    """The peer that is faster than most others, each pair compared on the rows both have (so a
    peer that reads only the easy documents is not ranked by them); ties go to the one with more rows."""
    peers = [n for n in names if n != BASELINE and n not in FLOORS and any(seconds_of(r, n) for r in rows.values())]
    if not peers:
        return None
    wins = dict.fromkeys(peers, 0)
    for a in peers:
        for b in peers:
            if a != b:
                mean, _ = mean_ratio(rows, lambda row, b=b: seconds_of(row, b), a)
                wins[a] += mean is not None and mean < 1
    coverage = {n: sum(1 for r in rows.values() if seconds_of(r, n)) for n in peers}
    return max(peers, key=lambda n: (wins[n], coverage[n]))


def summarize(rows: dict, names: list[str]) -> dict:
    to_dralix, to_floor = {}, {}
    for name in names:
        mean, count = mean_ratio(rows, lambda row: seconds_of(row, BASELINE), name)
        to_dralix[name] = {"mean": mean, "rows": count}
        mean, count = mean_ratio(rows, lambda row: (floor_of(row) or (None, None))[1], name)
        to_floor[name] = {"mean": mean, "rows": count}
    fastest = fastest_peer(rows, names)
    per_row = [row_best[1] / seconds_of(row, BASELINE) for row in rows.values()
               if seconds_of(row, BASELINE) and (row_best := fastest_in_row(row))]
    timed = [name for name, row in rows.items() if seconds_of(row, BASELINE)]
    # The fastest of the peers that have every row dralix has: a peer that fails the hard rows is
    # ranked first on its easy ones, and the headline is then stated for both.
    complete = [n for n in names if n == BASELINE or n in FLOORS
                or all(seconds_of(rows[row], n) for row in timed)]
    fastest_complete = fastest_peer(rows, complete) if timed else None
    ahead = [{"row": name, "peer": best[0], "ratio": best[1] / seconds_of(row, BASELINE)}
             for name, row in rows.items()
             if seconds_of(row, BASELINE) and (best := fastest_in_row(row)) and best[1] < seconds_of(row, BASELINE)]
    return {
        "rows_with_dralix": len(timed),
        "dralix_mean_seconds": geometric_mean([seconds_of(rows[name], BASELINE) for name in timed]),
        "fastest_complete_peer": fastest_complete,
        "fastest_complete_peer_ratio": to_dralix[fastest_complete] if fastest_complete else None,
        "peer_ahead": ahead,
        "ratio_to_dralix": to_dralix,
        "ratio_to_floor": to_floor,
        "fastest_peer": fastest,
        # The fastest peer's time / dralix's, over the rows both have: above 1, dralix is faster.
        "fastest_peer_ratio": to_dralix[fastest] if fastest else None,
        "fastest_peer_of_each_row_ratio": {"mean": geometric_mean(per_row), "rows": len(per_row)},
    }


def rows_text(count: int) -> str:
    return f"{count} row" if count == 1 else f"{count} rows"


def verdict(ratio: float) -> str:
    return f"dralix is {ratio:.2f}x as fast" if ratio >= 1 else f"dralix takes {1 / ratio:.2f}x as long"


def summary_lines(summary: dict) -> list[str]:
    lines = []
    fastest = summary["fastest_peer"]
    if fastest and summary["fastest_peer_ratio"]["mean"]:
        ratio = summary["fastest_peer_ratio"]
        lines.append(f"fastest peer (each pair of peers compared on the rows both have): {fastest}; "
                     f"on its {rows_text(ratio['rows'])} {verdict(ratio['mean'])}")
    each = summary["fastest_peer_of_each_row_ratio"]
    if each["mean"]:
        lines.append(f"against the fastest peer of each row ({rows_text(each['rows'])}): {verdict(each['mean'])}")
    return lines


# ---------------------------------------------------------------------------------------------
# Reporting.

def format_size(size: float) -> str:
    if size >= 100_000:
        return f"{size / 1e6:.2f} MB"
    return f"{size / 1e3:.1f} kB" if size >= 1000 else f"{size:.0f} B"


def format_time(seconds: float) -> str:
    if seconds >= 1:
        return f"{seconds:.2f} s"
    if seconds >= 1e-3:
        return f"{seconds * 1e3:.2f} ms"
    if seconds >= 1e-6:
        return f"{seconds * 1e6:.1f} us"
    return f"{seconds * 1e9:.0f} ns"


def table_names(rows: dict, libraries) -> list[str]:
    """The libraries with a column in a table: those with an entry in some row; the floor has its own."""
    return [name for name in libraries if name not in FLOORS and any(name in row for row in rows.values())]


def print_section(section: dict, libraries: list[str], clock_name: str, out=sys.stdout) -> None:
    title = SECTION_TITLES[section["name"]]
    for direction, rows in section["results"].items():
        names = table_names(rows, libraries)
        if not names:
            continue
        summary = section["summary"][direction]
        width = max(11, *(len(name) + 2 for name in names))
        first = max(20, *(len(case) + 2 for case in rows))
        print(f"\n{DIRECTION_TITLES[direction]}, {title}: best {clock_name} time per call;\n"
              f"  (x) time relative to dralix's (above 1: dralix is faster); [x] time relative to the floor, "
              f"the faster of pickle and marshal on the same objects", file=out)
        print(f"{'':<{first}}{'size':>9}  " + "".join(f"{name:>{width}}" for name in names)
              + f"{'floor':>{width}}   fastest peer", file=out)
        for case, row in rows.items():
            cells, to_dralix, to_floor = [], [], []
            base, floor = seconds_of(row, BASELINE), floor_of(row)
            for name in names:
                entry, seconds = row.get(name), seconds_of(row, name)
                cells.append("-" if entry is None else format_time(seconds) if seconds else "n/a")
                to_dralix.append(f"({seconds / base:.2f})" if seconds and base else "")
                to_floor.append(f"[{seconds / floor[1]:.2f}]" if seconds and floor else "")
            best = fastest_in_row(row)
            rival = f"{best[0]} ({best[1] / base:.2f})" if best and base else best[0] if best else "n/a"
            print(f"{case:<{first}}{format_size(section['cases'][case]['bytes']):>9}  "
                  + "".join(f"{c:>{width}}" for c in cells)
                  + f"{format_time(floor[1]) if floor else 'n/a':>{width}}   {rival}", file=out)
            if any(to_dralix):
                print(f"{'':<{first + 11}}" + "".join(f"{c:>{width}}" for c in to_dralix)
                      + f"{floor[0] if floor else '':>{width}}", file=out)
            if any(to_floor):
                print(f"{'':<{first + 11}}" + "".join(f"{c:>{width}}" for c in to_floor), file=out)
        total = len(rows)
        for label, key in (("geometric mean (x)", "ratio_to_dralix"), ("geometric mean [x]", "ratio_to_floor")):
            cells = []
            for name in names:
                mean = summary[key][name]
                cells.append("n/a" if not mean["mean"] else f"{mean['mean']:.2f}"
                             + ("" if mean["rows"] == total else f" ({mean['rows']})"))
            print(f"{label:<{first + 11}}" + "".join(f"{c:>{width}}" for c in cells), file=out)
        if any(summary[key][n]["rows"] not in (0, total) for key in ("ratio_to_dralix", "ratio_to_floor") for n in names):
            print(f"  (n): mean over the n of {total} rows where both times compared exist", file=out)
        for line in summary_lines(summary):
            print(line, file=out)


def summary_rows(report: dict) -> tuple[list[str], list[list[str]]]:
    """The closing summary: per section and direction, dralix's time (geometric mean per row), each
    peer's geometric-mean ratio to it, the fastest peer and the rows where a peer is ahead."""
    peers = [n for n in report["libraries"] if n != BASELINE and n not in FLOORS
             and any(n in row for section in report["sections"].values()
                     for rows in section["results"].values() for row in rows.values())]
    header = ["section", "direction", "rows", BASELINE, *peers, "fastest peer", "rows where a peer is ahead"]
    table = []
    for section in report["sections"].values():
        small = section["name"] == "small"
        for direction, rows in section["results"].items():
            summary = section["summary"][direction]
            total = summary["rows_with_dralix"]
            if not total:
                continue
            cells = [section["name"], DIRECTION_TITLES[direction].split(" (")[0]
                     + (" to " + direction.split("_")[1] if direction.startswith("encode") else ""),
                     str(total), format_time(summary["dralix_mean_seconds"])]
            for name in peers:
                mean = summary["ratio_to_dralix"].get(name) or {"mean": None, "rows": 0}
                present = any(name in row for row in rows.values())
                cells.append("" if not present else "n/a" if not mean["mean"]
                             else f"{mean['mean']:.2f}" + ("" if mean["rows"] == total else f" ({mean['rows']}/{total})"))
            cells.append(headline(summary, total))
            cells.append(", ".join(f"{a['row']} ({a['peer']} {a['ratio']:.2f})" for a in summary["peer_ahead"])
                         or "none")
            table.append(cells)
    return header, table


def headline(summary: dict, total: int) -> str:
    """The fastest peer and its ratio; when it lacks rows, also the fastest peer that has them all."""
    fastest, ratio = summary["fastest_peer"], summary["fastest_peer_ratio"]
    if not fastest or not ratio["mean"]:
        return "n/a"
    text = f"{fastest} {ratio['mean']:.2f}"
    if ratio["rows"] == total:
        return text
    text += f" on its {ratio['rows']} of {total} rows"
    complete, whole = summary["fastest_complete_peer"], summary["fastest_complete_peer_ratio"]
    if complete and whole and whole["mean"]:
        text = f"{complete} {whole['mean']:.2f}; {text}"
    return text


def na_notes(report: dict) -> list[str]:
    """One short note per peer and cause of its n/a cells: which rows, and why."""
    grouped: dict[tuple[str, str], list[str]] = {}
    examples: dict[tuple[str, str], str] = {}
    for section in report["sections"].values():
        for direction, rows in section["results"].items():
            for case, row in rows.items():
                for name, entry in row.items():
                    if name in FLOORS or entry.get("seconds"):
                        continue
                    cause = entry.get("cause") or entry.get("problem", "")
                    # Rows failing for one cause share a note, which shows the first row's example.
                    key = cause.split(" (e.g. ")[0] if entry.get("cause") else cause
                    where = f"{section['name']} {direction}: {case}"
                    grouped.setdefault((name, key), []).append(where)
                    examples.setdefault((name, key), cause)
    versions = report["libraries"]
    notes = []
    for (name, key), places in grouped.items():
        cause = examples[(name, key)]
        shown = places if len(places) <= 4 else [*places[:3], f"and {len(places) - 3} more"]
        notes.append(f"{name} {versions.get(name, '')} n/a on {rows_text(len(places))} ({'; '.join(shown)}): {cause}")
    for name, version in versions.items():
        if name not in FLOORS and version.startswith("not installed"):
            notes.append(f"{name}: {version}")
    return notes


def print_summary(report: dict, out=None) -> None:
    out = out or sys.stdout
    header, table = summary_rows(report)
    if not table:
        return
    print("\nsummary: dralix's time (geometric mean over the rows) and each peer's time relative to it, "
          "geometric mean over the rows both have ((n/N): on n of the N rows); above 1: dralix is faster", file=out)
    widths = [max(len(header[i]), *(len(row[i]) for row in table)) for i in range(len(header) - 1)]
    print("  ".join(f"{h:<{w}}" for h, w in zip(header, widths)) + "  " + header[-1], file=out)
    for row in table:
        print("  ".join(f"{c:<{w}}" for c, w in zip(row, widths)) + "  " + row[-1], file=out)
    for note in na_notes(report):
        print(f"n/a: {note}", file=out)


def summary_markdown(report: dict) -> list[str]:
    header, table = summary_rows(report)
    if not table:
        return []
    lines = ["**Summary**: dralix's time (geometric mean over the rows) and each peer's time relative to it, geometric "
             "mean over the rows both have ((n/N): on n of the N rows); above 1: dralix is faster", "",
             "| " + " | ".join(header) + " |", "|---|---|---:|---:|" + "---:|" * (len(header) - 6) + "---|---|"]
    lines += ["| " + " | ".join(row) + " |" for row in table]
    notes = na_notes(report)
    if notes:
        lines += [""] + [f"- n/a: {note}" for note in notes]
    return lines


def markdown(report: dict) -> str:
    """The tables as Markdown, for a README: time per call and, in brackets, relative to dralix."""
    m = report["machine"]
    settings = report["settings"]
    clock = "processor" if settings["clock"] == "cpu" else "elapsed"
    lines = [f"Python {m['python']}, {m['cpu']}, {m['cores']} cores, {m['system']}; best {clock} time per call "
             f"of {settings['rounds']} interleaved rounds (the bare loop's own cost taken off), and in brackets "
             f"relative to dralix (above 1: dralix is faster). *floor*: the faster of `pickle.loads`/`marshal.loads` (decoding) or "
             f"`pickle.dumps`/`marshal.dumps` (encoding) on the same objects; *fastest peer*: the fastest "
             f"other library in that row, its time relative to dralix's."]
    summary = summary_markdown(report)
    if summary:
        lines += [""] + summary
    if report.get("threads"):
        lines += [""] + threads.markdown(report["threads"])
    for section in report["sections"].values():
        small = section["name"] == "small"
        unit, scale = ("ns", 1e9) if small else ("ms", 1e3)
        digits = 0 if small else 2
        for direction, rows in section["results"].items():
            names = table_names(rows, report["libraries"])
            if not rows or not names:
                continue
            summary = section["summary"][direction]
            total = len(rows)
            lines += ["", f"**{DIRECTION_TITLES[direction]}, {SECTION_TITLES[section['name']]}, in {unit}**", "",
                      f"| {'family' if small else 'document'} | size | " + " | ".join(names)
                      + " | floor | dralix / floor | fastest peer |",
                      "|---|---:|" + "---:|" * len(names) + "---:|---:|---|"]
            for case, row in rows.items():
                base, floor, best = seconds_of(row, BASELINE), floor_of(row), fastest_in_row(row)
                cells = []
                for name in names:
                    seconds = seconds_of(row, name)
                    if name not in row:
                        cells.append("")
                    elif not seconds:
                        cells.append("n/a")
                    elif base and name != BASELINE:
                        cells.append(f"{seconds * scale:.{digits}f} ({seconds / base:.2f})")
                    else:
                        cells.append(f"{seconds * scale:.{digits}f}")
                cells.append(f"{floor[1] * scale:.{digits}f} {floor[0]}" if floor else "n/a")
                cells.append(f"{base / floor[1]:.2f}" if base and floor else "n/a")
                cells.append(f"{best[0]} ({best[1] / base:.2f})" if best and base else best[0] if best else "n/a")
                lines.append(f"| {case} | {format_size(section['cases'][case]['bytes'])} | " + " | ".join(cells) + " |")
            means = []
            for name in names:
                mean = summary["ratio_to_dralix"][name]
                means.append("n/a" if not mean["mean"] else f"{mean['mean']:.2f}"
                             + ("" if mean["rows"] == total else f" ({mean['rows']} of {total})"))
            floor_mean = summary["ratio_to_floor"].get(BASELINE, {}).get("mean")
            lines.append("| geometric mean | | " + " | ".join(means)
                         + f" | | {f'{floor_mean:.2f}' if floor_mean else 'n/a'} | |")
            lines += [""] + [line + "." for line in summary_lines(summary)]
    for section in report["sections"].values():
        lines += ["", f"**Time relative to the floor, {SECTION_TITLES[section['name']]}** (each library's time "
                  "divided by the faster of pickle and marshal on the same objects)", ""]
        names = [n for n in report["libraries"] if n not in FLOORS
                 and any(n in row for rows in section["results"].values() for row in rows.values())]
        lines += ["| direction | row | " + " | ".join(names) + " |", "|---|---|" + "---:|" * len(names)]
        for direction, rows in section["results"].items():
            for case, row in rows.items():
                floor = floor_of(row)
                cells = [f"{seconds_of(row, n) / floor[1]:.2f}" if floor and seconds_of(row, n)
                         else "" if n not in row else "n/a" for n in names]
                lines.append(f"| {direction} | {case} | " + " | ".join(cells) + " |")
    memory = report.get("decode_peak_memory")
    if memory:
        lines += ["", f"Peak memory traced by `tracemalloc` while decoding {memory['document']}: "
                  + ", ".join(f"{name} {peak / 1e6:.1f} MB" for name, peak in memory["peak_bytes"].items())
                  + " (memory a library takes from `malloc` directly is not traced)."]
    if report["skipped"]:
        lines += ["", "Skipped: " + "; ".join(f"{name}: {reason}" for name, reason in report["skipped"].items()) + "."]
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

def document_sources(args) -> list[tuple[str, bytes, str]]:
    """(name, text, where it comes from) of every whole document to time."""
    if args.corpus:
        files = sorted(Path(args.corpus).glob("*.json"))
        if not files:
            sys.exit(f"no .json files in {args.corpus}")
        return [(path.name, path.read_bytes(), str(path)) for path in files]
    generated = corpus.generate(args.scale)
    corpus.write(args.out / "corpus", generated)
    return ([(name, data, "bench/data") for name, data in corpus.real_documents()]
            + [(name, data, f"generated, scale {args.scale}") for name, data in generated])


def build_cases(args, sections: list[str], skipped: dict[str, str]) -> dict[str, dict[str, tuple[Case, dict]]]:
    """Per section, {row name: (case, its description for the report)}; skipped rows go to `skipped`."""
    cases: dict[str, dict[str, tuple[Case, dict]]] = {}
    if "documents" in sections or "cold" in sections:
        cases["documents"] = {}
        for name, data, source in document_sources(args):
            case, reason = prepare(name, [data])
            if case is None:
                skipped[name] = reason
                print(f"{name}: {reason}", file=sys.stderr, flush=True)
            else:
                cases["documents"][name] = (case, {"source": source})
        if "cold" in sections:
            cases["cold"] = dict(cases["documents"])
        if "documents" not in sections:
            del cases["documents"]
    if "small" in sections:
        cases["small"] = {}
        for family in corpus.small_families(dict(corpus.real_documents())):
            case, reason = prepare(family.name, list(family.documents), family.description, SMALL_LOOP)
            if case is None:
                skipped[family.name] = reason
            else:
                cases["small"][family.name] = (case, {"description": family.description,
                                                      "documents": case.distinct})
    return cases


def parse_arguments(argv: list[str]) -> argparse.Namespace:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                     epilog="Writes the tables to stdout and, in the --out directory, results.json "
                                     "(every figure and the settings), results.md (the tables in Markdown) and "
                                     "results.png (the chart, unless --no-chart).")
    parser.add_argument("--quick", action="store_true", help="smaller generated documents and fewer rounds")
    parser.add_argument("--corpus", type=Path,
                        help="time the .json files of this directory instead of the public and generated documents "
                             "(and, unless --sections says otherwise, no small documents)")
    parser.add_argument("--sections", help="comma-separated subset of " + ", ".join(SECTIONS)
                        + " (default: documents, small and cold, with threads on a free-threaded build; "
                          "documents only with --corpus)")
    parser.add_argument("--peers", help="comma-separated libraries to compare (default: all); dralix is always included")
    parser.add_argument("--directions", default=",".join(DIRECTIONS), help="comma-separated subset of " + ", ".join(DIRECTIONS))
    parser.add_argument("--rounds", type=int, help="timed rounds per library (default 7, quick 3)")
    parser.add_argument("--clock", choices=sorted(CLOCKS), default="cpu",
                        help="cpu: processor time of the timing thread (default, steady under load); wall: elapsed time")
    parser.add_argument("--warmup", type=int, default=2, help="untimed calls per library before timing")
    parser.add_argument("--scale", type=float, help="generated document size factor (default 1.0, quick 0.25)")
    parser.add_argument("--out", type=Path, default=REPO / "build" / "bench", help="directory for results.json, results.md and results.png (default build/bench)")
    parser.add_argument("--no-chart", action="store_true", help="skip the PNG chart")
    args = parser.parse_args(argv)
    args.rounds = args.rounds or (3 if args.quick else 7)
    args.scale = args.scale or (0.25 if args.quick else 1.0)
    if args.quick:
        args.warmup = min(args.warmup, 1)
    if args.sections:
        args.sections = args.sections.split(",")
    elif args.corpus:
        args.sections = ["documents"]
    else:
        args.sections = ["documents", "small", "cold"] + (["threads"] if FREE_THREADED else [])
    unknown = [s for s in args.sections if s not in SECTIONS]
    if unknown:
        parser.error(f"unknown section {', '.join(unknown)}; choose from {', '.join(SECTIONS)}")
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
    skipped: dict[str, str] = {}
    cases = build_cases(args, args.sections, skipped)
    clock = CLOCKS[args.clock]

    # Decoding has no cold case: its input is bytes, read the same way every time.
    section_directions = {section: [d for d in directions if not (section == "cold" and d == "decode")]
                          for section in cases}
    steps = [(section, direction, name) for section in cases for direction in section_directions[section]
             for name in cases[section]]
    notes: list[str] = []
    sections: dict[str, dict] = {}
    for section, section_cases in cases.items():
        sections[section] = {
            "name": section,
            "cases": {name: {"bytes": case.size, "encoded_bytes": case.encoded_size, **info}
                      for name, (case, info) in section_cases.items()},
            "results": {direction: {} for direction in section_directions[section]},
        }
    for index, (section, direction, name) in enumerate(steps, 1):
        print(f"[{index:>2}/{len(steps)}] {section:<9} {direction:<12} {name:<20}", end="", file=sys.stderr, flush=True)
        row, row_notes = time_case(direction, cases[section][name][0], available, args.rounds, args.warmup, clock,
                                   cold=section == "cold")
        sections[section]["results"][direction][name] = row
        notes += row_notes
        print(f" {time.perf_counter() - started:6.1f} s", file=sys.stderr, flush=True)

    memory = {}
    documents = cases.get("documents", {})
    if "decode" in directions and documents:
        largest = max(documents, key=lambda name: documents[name][0].size)
        data = documents[largest][0].texts[0]
        print(f"peak memory while decoding {largest} ...", file=sys.stderr, flush=True)
        for peer in available:
            if peer.decode is not None and seconds_of(sections["documents"]["results"]["decode"][largest], peer.name):
                memory[peer.name] = peak_decode_memory(peer, data)
        memory = {"document": largest, "size": len(data), "peak_bytes": memory}

    library_names = [p.name for p in available] + list(FLOORS)
    for section in sections.values():
        section["summary"] = {direction: summarize(rows, library_names)
                              for direction, rows in section["results"].items()}
        print_section(section, library_names, "processor" if args.clock == "cpu" else "elapsed")
    if memory:
        print(f"\npeak traced memory (tracemalloc) while decoding {memory['document']} "
              f"({format_size(memory['size'])}); memory a library takes from malloc directly is not seen")
        for name, peak in memory["peak_bytes"].items():
            print(f"  {name:<11} {peak / 1e6:8.1f} MB")
    for name, reason in skipped.items():
        print(f"{name}: {reason}")
    for note in notes:
        print(f"note: {note}")
    threaded = {}
    if "threads" in args.sections:
        print("threads ...", file=sys.stderr, flush=True)
        # Bounded: 3 documents, 4 ways, up to 4 thread counts, per library, a fraction of a second each.
        threaded = threads.run(0.1 if args.quick else 0.2, 1 if args.quick else 3,
                               [n for n in threads.LIBRARIES if not names or n in names])

    report = {
        "machine": machine(),
        "settings": {"rounds": args.rounds, "warmup": args.warmup, "scale": args.scale, "clock": args.clock,
                     "corpus": str(args.corpus) if args.corpus else "bench/data and generated",
                     "sections": args.sections, "min_sample_seconds": MIN_SAMPLE_SECONDS},
        "libraries": {p.name: p.missing or p.version for p in peers}
        | {name: "floor, stdlib " + platform.python_version() for name in FLOORS},
        "sections": sections,
        "decode_peak_memory": memory,
        "threads": threaded,
        "skipped": skipped,
        "notes": notes,
    }
    (args.out / "results.json").write_text(json.dumps(report, indent=2, ensure_ascii=False) + "\n")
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
    print_summary(report)
    return 0


if __name__ == "__main__":
    sys.exit(main())
