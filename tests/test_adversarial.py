"""Python code at every point where the interpreter can run it in the middle of a call.

The scenarios of tests/adversary.py (finalisers of the cyclic collector, signal handlers raising
KeyboardInterrupt, a second thread, hooks and types that mutate what is being encoded) each run in
a process of their own, so a crash fails one test and its traceback comes from faulthandler. Each
process repeats its scenario under tracemalloc and reference counting to show leaks.

A hook that keeps wrapping its argument is tested here directly: it cannot crash, it only nests.
"""

import subprocess
import sys

import pytest

import adversary
import dralix
from interpreter import not_free_threaded


@pytest.mark.parametrize("name", [
    pytest.param(name, marks=not_free_threaded("the collector does not run at once on gc.set_threshold(1)"))
    if name in adversary.COLLECTOR_TIMED else name
    for name in adversary.SCENARIOS
])
def test_scenario(name):
    done = subprocess.run([sys.executable, "-X", "faulthandler", adversary.__file__, name],
                          capture_output=True, text=True, timeout=600)
    assert done.returncode == 0 and done.stdout.split() == ["ok", name], (
        f"exit {done.returncode}\n{done.stdout[-2000:]}\n{done.stderr[-6000:]}")


class Point:
    def __init__(self, x=0, other=None):
        self.x, self.other = x, other


# Without the cycle check the encoder's periodic scan of the open containers (the first at a depth
# of 65,536) must find the repeated object too; a hook still called after this many calls means
# the encoding would only have ended when memory ran out.
RUNAWAY = 200_000


def counting(replace):
    calls = []

    def hook(obj):
        calls.append(None)
        if len(calls) > RUNAWAY:
            raise RuntimeError(f"object_hook called {len(calls)} times")
        return replace(obj)

    return hook, calls


def mutual():
    a = Point(1)
    a.other = Point(2, a)
    return a


@pytest.mark.parametrize("encode", adversary.ENCODERS, ids=lambda f: f.__name__)
@pytest.mark.parametrize("check_circular", [True, False])
@pytest.mark.parametrize("make, replace", [
    # the reproducer: each call returns a new dict around the same object
    (Point, lambda o: {"type": type(o).__name__, "value": o}),
    (Point, lambda o: [o]),
    # two objects whose replacements hold each other
    (mutual, lambda o: {"x": o.x, "next": o.other}),
], ids=["wrapped in a dict", "wrapped in a list", "mutual"])
def test_hook_wrapping_its_argument_is_a_cycle(encode, check_circular, make, replace):
    hook, calls = counting(replace)
    with pytest.raises(ValueError, match="^cycle detected$"):
        encode(make(), object_hook=hook, check_circular=check_circular)
    if check_circular:
        assert len(calls) <= 2  # caught when the object comes back, not after many levels


def chain(length):
    node = None
    for i in range(length):
        node = Point(i, node)
    return node


@pytest.mark.parametrize("encode", adversary.ENCODERS, ids=lambda f: f.__name__)
@pytest.mark.parametrize("check_circular", [True, False])
@pytest.mark.parametrize("make, replace, expected", [
    # the same object side by side, and again after its replacement has closed
    (lambda: [Point(3)] * 2, lambda o: {"x": o.x}, [{"x": 3}] * 2),
    (lambda: (lambda p: [p, [p, {"k": p}], p])(Point(4)), lambda o: [o.x], [[4], [[4], {"k": [4]}], [4]]),
    # distinct objects nested through their replacements, deeper than the scan depth
    (lambda: chain(70_000), lambda o: [o.other], "[" * 70_000 + "null" + "]" * 70_000),
], ids=["side by side", "again after closing", "long chain"])
def test_hook_results_without_a_cycle(encode, check_circular, make, replace, expected):
    hook, calls = counting(replace)
    text = encode(make(), object_hook=hook, check_circular=check_circular)
    assert (text if type(expected) is str else dralix.loads(text)) == expected
