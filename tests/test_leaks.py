"""Every entry point, on success and on every kind of failure, gives back all it takes.

Three measures per path, each after thousands of repetitions:
- blocks held by the interpreter's small-object allocator (objects, small PyMem buffers);
- bytes traced by tracemalloc, which also sees the large buffers the allocator hands to malloc;
- reference counts of the shared objects the calls use, so a reference leaked to an immortal-free
  but long-lived object (the value encoded, a hook, the Fragment type) is caught too.
"""

import sys
import tracemalloc

import pytest

import dralix
import failure_paths
from failure_paths import CASES
from interpreter import COLLECTOR_HOLDS, collect

# The counts are of the whole process: no other thread may allocate meanwhile.
pytestmark = pytest.mark.serial

# With PYTHONMALLOC=malloc (the sanitizer run) the interpreter counts no blocks; the reference
# counts and tracemalloc still see everything.
COUNTS_BLOCKS = sys.getallocatedblocks() > 0
REPEAT = 2000 if COUNTS_BLOCKS else 100  # reference counts are exact; fewer rounds suffice
TRACED_REPEAT = 200


def invoke(call, outcome):
    try:
        call()
    except Exception as exc:
        if outcome is None or not isinstance(exc, outcome):
            raise
        if outcome is not Exception:
            assert type(exc) is outcome, f"raised {exc!r}, expected {outcome.__name__}"
        return
    assert outcome is None, f"did not raise {outcome.__name__}"


def watched_objects():
    """Objects that outlive every call, whose reference counts must come back unchanged."""
    objects = [dralix, dralix.Fragment, failure_paths.Unsupported, failure_paths.Sink,
               failure_paths.Source, failure_paths.BadSink, failure_paths.BadSource]
    objects += [getattr(dralix, name) for name in ("loads", "loadb", "load", "dumps", "dumpb", "dump")]
    objects += [failure_paths.DOC, failure_paths.DOC_TEXT, failure_paths.DOC_BYTES,
                failure_paths.BIG_DIGITS, failure_paths.HUGE_INT, failure_paths.CURRENT_DICT]
    objects += [getattr(failure_paths, name) for name in dir(failure_paths) if name.startswith("hook_")]
    objects += list(failure_paths.DOC.values())
    return objects


def refcounts():
    return [sys.getrefcount(obj) for obj in watched_objects()]


@pytest.mark.parametrize("call, outcome", [case[1:] for case in CASES], ids=[case[0] for case in CASES])
def test_blocks_and_references_come_back(call, outcome):
    for _ in range(20):  # fills the interpreter's caches and free lists
        invoke(call, outcome)
    collect()
    counts = refcounts()
    blocks = sys.getallocatedblocks()
    for _ in range(REPEAT):
        invoke(call, outcome)
    collect()
    grown = sys.getallocatedblocks() - blocks
    # One leaked object per call would show as REPEAT blocks; a few stray blocks are the
    # interpreter's own (method caches, exception free lists).
    assert not COUNTS_BLOCKS or grown < 32, f"{grown} blocks more after {REPEAT} calls"
    after = refcounts()
    changed = [(type(obj).__name__, a - b) for obj, b, a in zip(watched_objects(), counts, after) if a != b]
    assert not changed, f"reference counts changed: {changed}"


@pytest.mark.parametrize("call, outcome", [case[1:] for case in CASES], ids=[case[0] for case in CASES])
def test_traced_bytes_come_back(call, outcome):
    tracemalloc.start()
    try:
        for _ in range(20):
            invoke(call, outcome)
        collect()
        before = tracemalloc.get_traced_memory()[0]
        for _ in range(TRACED_REPEAT):
            invoke(call, outcome)
        collect()
        grown = tracemalloc.get_traced_memory()[0] - before
    finally:
        tracemalloc.stop()
    # 16 bytes lost per call would already pass this bound.
    assert grown < 16 * TRACED_REPEAT + COLLECTOR_HOLDS, f"{grown} bytes more after {TRACED_REPEAT} calls"
