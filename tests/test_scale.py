"""Depth and size: a million levels of nesting both ways, and a document of a few hundred MB.

Nesting lives on heap stacks, so depth is bounded only by memory. The large-document test runs in a
child interpreter that measures its own resident memory: it reports the peak each direction needs
on top of what it started with, relative to the size of the object graph, and holds those ratios
to bounds that leave room for the output buffer's doubling but not for a copy of the graph.
"""

import json
import os
import subprocess
import sys

import pytest

import dralix
from interpreter import not_free_threaded

DEPTH = 10**6


def nested_list(depth):
    value = []
    for _ in range(depth - 1):
        value = [value]
    return value


def nested_dict(depth):
    value = {}
    for _ in range(depth - 1):
        value = {"a": value}
    return value


def list_depth(value):
    depth = 1
    while value:
        (value,) = value
        depth += 1
    return depth


@pytest.fixture(scope="module")
def deep_text():
    return "[" * DEPTH + "]" * DEPTH


def test_encode_a_million_levels_with_cycle_check(deep_text):
    assert dralix.dumps(nested_list(DEPTH)) == deep_text


def test_encode_a_million_levels_of_dicts():
    text = dralix.dumpb(nested_dict(DEPTH), check_circular=False)
    assert text == b'{"a":' * (DEPTH - 1) + b"{}" + b"}" * (DEPTH - 1)


def test_decode_a_million_levels(deep_text):
    value = dralix.loads(deep_text)
    assert list_depth(value) == DEPTH
    assert dralix.dumps(value, check_circular=False) == deep_text


def test_decode_a_million_levels_of_objects():
    text = b'{"a":' * DEPTH + b"null" + b"}" * DEPTH
    value = dralix.loadb(text)
    depth = 0
    while isinstance(value, dict):
        value = value["a"]
        depth += 1
    assert depth == DEPTH and value is None


def test_depth_limit_at_a_million_levels(deep_text):
    # The innermost "[]" is the value at level DEPTH; it is the first one refused by that limit.
    assert list_depth(dralix.loads(deep_text, depth_limit=DEPTH + 1)) == DEPTH
    with pytest.raises(ValueError, match="depth limit exceeded") as info:
        dralix.loads(deep_text, depth_limit=DEPTH)
    assert info.value.__notes__ == [f"at input location {DEPTH - 1}"]


def test_fragment_checks_a_million_levels(deep_text):
    data = deep_text.encode()
    fragment = dralix.Fragment(data)
    assert dralix.dumpb([fragment]) == b"[" + data + b"]"
    with pytest.raises(ValueError, match="unexpected EOF"):
        dralix.Fragment(data[:-1])


def test_failure_deep_inside_releases_everything(deep_text):
    # The error comes at the bottom of a million open containers, which must all be released.
    with pytest.raises(ValueError, match="expected a JSON value"):
        dralix.loads("[" * DEPTH + "x")
    with pytest.raises(ValueError, match="cannot serialize type"):
        dralix.dumps([nested_list(DEPTH), {1}])


LARGE_CHILD = r"""
import json, sys, time
import dralix

def rss():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * 4096

def reset_peak():
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")

def peak():
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) * 1024

mode, path, records = sys.argv[1], sys.argv[2], int(sys.argv[3])
if mode == "encode":
    start = rss()
    graph = [
        {"id": i, "name": f"user {i}", "score": i * 0.25 + 1e-3, "active": i % 3 == 0,
         "tags": ["alpha", "beta", f"t{i % 97}"], "big": i * 10**20,
         "bio": "lorem ipsum \u00e9\u20ac " * 6, "nothing": None}
        for i in range(records)
    ]
    graph_bytes = rss() - start
    reset_peak(); base = rss(); t = time.perf_counter()
    out = dralix.dumpb(graph)
    seconds = time.perf_counter() - t
    extra = peak() - base - len(out)
    with open(path, "wb") as f:
        f.write(out)
    figures = {"document_mb": len(out) / 2**20, "graph_mb": graph_bytes / 2**20,
               "encode_seconds": seconds, "encode_peak_over_output": extra / len(out),
               "encode_peak_over_graph": (extra + len(out)) / graph_bytes}
else:
    with open(path, "rb") as f:
        data = f.read()
    reset_peak(); base = rss(); t = time.perf_counter()
    value = dralix.loadb(data)
    seconds = time.perf_counter() - t
    graph_bytes = rss() - base
    extra = peak() - base - graph_bytes
    assert len(value) == records and value[records // 2]["big"] == (records // 2) * 10**20
    assert value[7] == {"id": 7, "name": "user 7", "score": 7 * 0.25 + 1e-3, "active": False,
                        "tags": ["alpha", "beta", "t7"], "big": 7 * 10**20,
                        "bio": "lorem ipsum \u00e9\u20ac " * 6, "nothing": None}
    assert dralix.dumpb(value) == data
    figures = {"decode_seconds": seconds, "decoded_graph_mb": graph_bytes / 2**20,
               "decode_peak_over_graph": extra / graph_bytes}
print(json.dumps({key: round(value, 2) for key, value in figures.items()}))
"""


@pytest.mark.slow
def test_a_document_of_a_few_hundred_megabytes(tmp_path):
    path = str(tmp_path / "large.json")
    figures = {}
    for mode in ("encode", "decode"):
        child = subprocess.run([sys.executable, "-c", LARGE_CHILD, mode, path, "1200000"],
                               capture_output=True, text=True, timeout=900)
        assert child.returncode == 0, child.stderr
        figures.update(json.loads(child.stdout.splitlines()[-1]))
    print("large document:", figures)
    assert figures["document_mb"] > 200
    # Beyond the result itself, encoding needs at most the output buffer (whose doubling leaves
    # untouched pages unmapped), and decoding only the item arrays of the open containers.
    assert figures["encode_peak_over_output"] <= 2.1
    assert figures["decode_peak_over_graph"] <= 0.25


EXHAUSTION_CHILD = r"""
import resource
import dralix

deep_text = "[" * 10_000_000
deep_bytes = b"[" * 80_000_000
long_string = ["x" * 80_000_000]
loop = []
loop.append(loop)

# From here on the heap can grow by 32 MB at most: every input above needs more than that.
with open("/proc/self/status") as f:
    size = next(int(line.split()[1]) * 1024 for line in f if line.startswith("VmSize:"))
limit = size + 32 * 2**20
resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

def outcome(call):
    try:
        call()
    except MemoryError:
        return "MemoryError"
    except ValueError as exc:
        return str(exc)
    return "returned"

assert outcome(lambda: dralix.loads(deep_text)) == "MemoryError"
assert outcome(lambda: dralix.Fragment(deep_bytes)) == "MemoryError"
assert outcome(lambda: dralix.dumps(long_string)) == "MemoryError"
assert outcome(lambda: dralix.dumpb(long_string)) == "MemoryError"
# Without the cycle check a cycle nests until the heap refuses, unless the encoder spots it.
assert outcome(lambda: dralix.dumps(loop, check_circular=False)) in ("MemoryError", "cycle detected")
assert dralix.loads(dralix.dumps([[], {"a": 1.5}])) == [[], {"a": 1.5}]
print("ok")
"""


@pytest.mark.skipif("DRALIX_SANITIZED" in os.environ, reason="the sanitizers reserve more address space")
# Its allocator reserves about a gigabyte of address space up front and commits from it, so a cap
# on address space set afterwards never refuses the heap anything.
@not_free_threaded("the allocator's up-front address space reservation makes RLIMIT_AS blind")
def test_exhausted_memory_is_a_memory_error():
    # Stacks and buffers that the heap refuses to grow end the call with MemoryError, and the
    # module keeps working.
    child = subprocess.run([sys.executable, "-c", EXHAUSTION_CHILD], capture_output=True, text=True,
                           timeout=300)
    assert child.returncode == 0 and child.stdout.strip() == "ok", child.stderr
