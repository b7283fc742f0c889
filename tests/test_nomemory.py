"""Running out of memory at any allocation of any call ends in MemoryError, never in a crash.

For each path of failure_paths.CASES the n-th allocation of the call is made to fail, for every n
from 0 until the call has run to its end several times in a row without meeting a failure. Two
modes: only that one allocation fails (the call must recover cleanly), and every allocation from
the n-th on fails (the error path itself must not need memory). Each run must end in MemoryError
or in the path's normal outcome, with a normal result equal to the one of an undisturbed call.
Afterwards the module still works and a second sweep leaves no blocks behind.

The sweeps run in a child interpreter per batch, so a crash fails the batch instead of the run.
"""

import json
import os
import re
import subprocess
import sys

import pytest

if __name__ == "__main__":
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
else:
    pytest.importorskip("_testcapi")

from failure_paths import CASES  # noqa: E402
from interpreter import not_free_threaded  # noqa: E402

QUIET_RUNS = 25  # normal outcomes in a row that show the sweep is past the call's last allocation
MAX_POINTS = 20000
BATCH = 12


def batches():
    names = [case[0] for case in CASES]
    return [names[i:i + BATCH] for i in range(0, len(names), BATCH)]


# 3.14.7t frees a list whose item array it could not allocate with a garbage item pointer
# (PyList_New), so a sweep crashes inside the interpreter as soon as it fails a list creation.
@not_free_threaded("the interpreter's own PyList_New crashes when its allocation fails")
@pytest.mark.parametrize("names", batches(), ids=lambda names: names[0] + "..")
def test_allocation_failures(names):
    child = subprocess.run([sys.executable, __file__, *names], capture_output=True, text=True,
                           timeout=600, cwd=os.path.dirname(__file__))
    assert child.returncode == 0, f"exit {child.returncode}\n{child.stdout}\n{child.stderr}"
    report = json.loads(child.stdout.splitlines()[-1])
    for name in names:
        points, memory_errors, leaked = report[name]
        assert memory_errors > 0, f"{name}: no allocation failure was ever reached"
        # A few blocks may stay with the interpreter when its own caches could not be filled.
        assert leaked < 64, f"{name}: {leaked} blocks left after a second sweep of {points} points"


# ---- child side ----

def _comparable(value):
    import dralix
    if isinstance(value, dralix.Fragment):
        return ("fragment", dralix.dumpb([value]))
    return value


def _attempt(call):
    try:
        return _comparable(call()), None
    except BaseException as exc:
        return None, exc


LOST_IN_PYTHON_FUNCTION = re.compile(
    r"<function [\w.<>]+ at 0x[0-9a-f]+> returned NULL without setting an exception\Z")


def _lost_by_the_interpreter(error):
    """CPython 3.12 and 3.13 drop the exception of a Python frame whose frame object they cannot
    allocate while unwinding. When the frame is a hook or method that the module called, the
    interpreter's check of the call reports that Python function by name; when it is the caller of
    the module, the caller's caller raises "error return without exception set" with no frame of
    the callee in the traceback. A module that returned NULL without an exception would instead be
    named as a built-in, or caught inside the callee with the callee's frame in the traceback."""
    if type(error) is not SystemError or len(error.args) != 1:
        return False
    if LOST_IN_PYTHON_FUNCTION.match(error.args[0]):
        return True
    if error.args[0] != "error return without exception set":
        return False
    tb = error.__traceback__
    while tb.tb_next is not None:
        tb = tb.tb_next
    return tb.tb_frame.f_code is _attempt.__code__


def _sweep(name, call, outcome, baseline, persistent):
    import _testcapi
    points = memory_errors = quiet = 0
    n = 0
    while quiet < QUIET_RUNS and n < MAX_POINTS:
        _testcapi.set_nomemory(n, 0 if persistent else n + 1)
        try:
            result, error = _attempt(call)
        except MemoryError as exc:  # the sweep's own bookkeeping ran out
            result, error = None, exc
        finally:
            _testcapi.remove_mem_hooks()
        points += 1
        n += 1
        if type(error) is MemoryError or _lost_by_the_interpreter(error):
            memory_errors += 1
            quiet = 0
            continue
        if outcome is None:
            if error is not None:
                raise AssertionError(f"{name} at allocation {n - 1}: raised {error!r}") from error
            if result != baseline or type(result) is not type(baseline):
                raise AssertionError(f"{name} at allocation {n - 1}: returned {result!r}")
        elif error is None or not isinstance(error, outcome) or (
                outcome is not Exception and type(error) is not outcome):
            raise AssertionError(f"{name} at allocation {n - 1}: {error!r}, not {outcome.__name__}")
        quiet += 1
    if n >= MAX_POINTS:
        raise AssertionError(f"{name}: still meeting allocations after {MAX_POINTS}")
    return points, memory_errors


def child(names):
    import faulthandler
    import gc

    faulthandler.enable()  # a crash names the case and the Python frames that led to it

    cases = {case[0]: case for case in CASES}
    report = {}
    for name in names:
        _, call, outcome = cases[name]
        baseline, error = _attempt(call)
        if outcome is None and error is not None:
            raise AssertionError(f"{name}: raises {error!r} undisturbed") from error
        if outcome is not None and not isinstance(error, outcome):
            raise AssertionError(f"{name}: {error!r} undisturbed, expected {outcome.__name__}")
        points = memory_errors = 0
        for persistent in (False, True):
            print(f"sweeping {name!r}, persistent={persistent}", file=sys.stderr, flush=True)
            p, m = _sweep(name, call, outcome, baseline, persistent)
            points += p
            memory_errors += m
        gc.collect()
        blocks = sys.getallocatedblocks()
        for persistent in (False, True):
            _sweep(name, call, outcome, baseline, persistent)
        gc.collect()
        leaked = sys.getallocatedblocks() - blocks
        # The module still does its work after all of that.
        again, error = _attempt(call)
        if outcome is None:
            assert error is None and again == baseline, f"{name}: broken afterwards: {error!r}"
        else:
            assert isinstance(error, outcome), f"{name}: afterwards {error!r}"
        report[name] = (points, memory_errors, leaked)
    print(json.dumps(report))


if __name__ == "__main__":
    child(sys.argv[1:])
