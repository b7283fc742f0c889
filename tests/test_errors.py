"""How failures reach the caller: built-in classes, bare messages, exceptions of called code passed
through as the same object, and exhausted memory as MemoryError."""

import io
import subprocess
import sys
import textwrap
import traceback

import pytest

from dralix import Fragment, dump, dumpb, dumps, load, loadb, loads

OWN_ERRORS = [
    # (call, class, message): failures the module detects itself
    (lambda: dumps(), TypeError, "dumps() missing 1 required positional argument: 'value'"),
    (lambda: dumps(1, object_hook=len), TypeError,
     "argument 'object_hook': 'builtin_function_or_method' object cannot be cast as 'function'"),
    (lambda: dumpb(1, check_circular=None), TypeError,
     "argument 'check_circular': 'NoneType' object cannot be cast as 'bool'"),
    (lambda: loads("1", depth_limit=0), ValueError, "invalid zero value"),
    (lambda: Fragment(bytearray(b"1")), TypeError, "argument 'bytes': 'bytearray' object cannot be cast as 'bytes'"),
    (lambda: Fragment(b"1", validate="yes"), TypeError, "argument 'validate': 'str' object cannot be cast as 'bool'"),
    (lambda: loads(bytearray(b"1")), TypeError, "expected a str or bytes"),
    (lambda: loads("[1,"), ValueError, "unexpected EOF"),
    (lambda: dumps(float("inf")), ValueError, None),
    (lambda: dumps({1j: 1}), ValueError, None),
]


@pytest.mark.parametrize("call, kind, message", OWN_ERRORS)
def test_own_errors_are_builtin_classes_with_bare_messages(call, kind, message):
    with pytest.raises(Exception) as caught:
        call()
    error = caught.value
    assert type(error) is kind
    assert len(error.args) == 1 and str(error) == error.args[0]
    assert kind.__name__ not in str(error)
    if message is not None:
        assert error.args[0] == message
    assert error.__cause__ is None


def test_argument_errors_carry_no_note():
    with pytest.raises(TypeError) as caught:
        dumps(1, object_hook=len)
    assert not hasattr(caught.value, "__notes__")


def test_parse_error_has_exactly_one_location_note():
    with pytest.raises(ValueError) as caught:
        loads("[1,")
    assert type(caught.value) is ValueError
    assert caught.value.args == ("unexpected EOF",)
    assert caught.value.__notes__ == ["at input location 3"]


def frames_of(error):
    return [frame.name for frame in traceback.extract_tb(error.__traceback__)]


def test_write_exception_passes_through_with_its_traceback():
    failure = OSError(28, "No space left on device")

    class Full:
        def write(self, text):
            raise failure

    with pytest.raises(OSError) as caught:
        dump(None, Full())
    assert caught.value is failure
    assert "write" in frames_of(caught.value)
    assert caught.value.__cause__ is None and not hasattr(caught.value, "__notes__")


def test_read_exception_passes_through_and_nothing_is_decoded():
    failure = ConnectionResetError("peer went away")
    hook_calls = []

    class Broken:
        def read(self):
            raise failure

    with pytest.raises(ConnectionResetError) as caught:
        load(Broken(), object_hook=lambda value: hook_calls.append(value))
    assert caught.value is failure
    assert "read" in frames_of(caught.value)
    assert hook_calls == []


def test_object_hook_exception_in_dumps_passes_through_without_note():
    failure = KeyError("nope")

    def hook(value):
        raise failure

    with pytest.raises(KeyError) as caught:
        dumps([object()], object_hook=hook)
    assert caught.value is failure
    assert not hasattr(caught.value, "__notes__")


def test_object_hook_exception_in_loads_gets_one_location_note():
    failure = KeyError("nope")

    def hook(value):
        raise failure

    with pytest.raises(KeyError) as caught:
        loads('[{"a": 1}]', object_hook=hook)
    assert caught.value is failure
    assert len(caught.value.__notes__) == 1
    assert caught.value.__notes__[0].startswith("at input location ")


def test_a_note_that_cannot_be_added_is_left_out():
    class Unnoted(Exception):
        def add_note(self, note):
            raise RuntimeError("no notes here")

    failure = Unnoted("hook failed")

    def hook(value):
        raise failure

    with pytest.raises(Unnoted) as caught:
        loads("{}", object_hook=hook)
    assert caught.value is failure
    assert not hasattr(caught.value, "__notes__")


# Each path is run with the n-th allocation failing, for every n until the call no longer notices;
# the call must then fail with MemoryError or end as it normally does, and never crash. Frame
# objects are made up front: the interpreter itself loses the exception when it cannot allocate
# one while unwinding.
NO_MEMORY_SCRIPT = """
import io, sys, _testcapi
from dralix import Fragment, dump, dumps, dumpb, loads, load

def attempt(call, n):
    sys._getframe()
    _testcapi.set_nomemory(n, n + 1)
    try:
        call()
    except BaseException as e:
        _testcapi.remove_mem_hooks()
        return type(e).__name__
    finally:
        _testcapi.remove_mem_hooks()
    return "ok"

class Index:
    def __index__(self):
        return 0

PATHS = {
    "dumps": (lambda: sys._getframe() and dumps(None), "ok"),
    "dumpb nested": (lambda: sys._getframe() and dumpb([1, "a", {"b": 2.5, "c": [True, None]}]), "ok"),
    "dump": (lambda: sys._getframe() and dump([None], io.StringIO()), "ok"),
    "loads": (lambda: sys._getframe() and loads('[1, "a", {"b": 2.5}]'), "ok"),
    "load": (lambda: sys._getframe() and load(io.StringIO("[1]")), "ok"),
    "binding": (lambda: sys._getframe() and dumps(None, indent=1), "TypeError"),
    "object_hook": (lambda: sys._getframe() and dumps(None, object_hook=len), "TypeError"),
    "depth_limit": (lambda: sys._getframe() and loads("1", depth_limit=Index()), "ValueError"),
    "fragment": (lambda: sys._getframe() and Fragment(b"[1]"), "ok"),
    "fragment bytes": (lambda: sys._getframe() and Fragment("1"), "TypeError"),
}

for name, (call, normal) in PATHS.items():
    outcomes = []
    for n in range(400):
        try:
            outcomes.append(attempt(call, n))
        except MemoryError:  # the harness's own except clause was the unlucky allocation
            outcomes.append("MemoryError")
        if outcomes[-20:] == [normal] * 20:
            break
    unexpected = set(outcomes) - {normal, "MemoryError"}
    print(name, "MemoryError" in outcomes, outcomes[-1] == normal, sorted(unexpected))
"""


def test_exhausted_memory_is_a_memory_error():
    pytest.importorskip("_testcapi")
    done = subprocess.run(
        [sys.executable, "-c", textwrap.dedent(NO_MEMORY_SCRIPT)], capture_output=True, text=True, timeout=120
    )
    assert done.returncode == 0, done.stderr
    for line in done.stdout.splitlines():
        assert line.endswith("True True []"), line


# Initialisation is called directly, so that only the module's own work runs under the failing
# allocation (the import system itself does not survive that). The interpreter's PyType_FromSpec can
# fail without setting an exception; that surfaces as the module's SystemError.
INIT_NO_MEMORY_SCRIPT = """
import ctypes, importlib.util, sys, _testcapi
init = ctypes.PyDLL(importlib.util.find_spec("dralix").origin).PyInit_dralix
init.restype = ctypes.py_object
init.argtypes = []
outcomes = set()
for n in range(5000):
    sys._getframe()
    _testcapi.set_nomemory(n, n + 1)
    try:
        module = init()
    except BaseException as e:
        _testcapi.remove_mem_hooks()
        outcomes.add(f"{type(e).__name__}: {e}")
        continue
    finally:
        _testcapi.remove_mem_hooks()
    break
import dralix
assert module is dralix and init() is dralix
assert dralix.__all__ == ["loads", "load", "loadb", "dumps", "dumpb", "dump", "Fragment"], dralix.__all__
print(sorted(outcomes))
"""


def test_initialisation_without_memory_fails_cleanly_and_can_be_retried():
    pytest.importorskip("_testcapi")
    done = subprocess.run(
        [sys.executable, "-c", INIT_NO_MEMORY_SCRIPT], capture_output=True, text=True, timeout=120
    )
    assert done.returncode == 0, done.stderr
    outcomes = set(eval(done.stdout))
    assert "MemoryError: " in outcomes
    assert outcomes <= {"MemoryError: ", "SystemError: attempted to fetch exception but none was set"}
