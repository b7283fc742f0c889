"""The decoder leaves the cyclic collector as the program set it. Python code that runs inside a
call (object_hook, the interpreter's own conversion of a very long integer text) finds it in that
state, and a change that this code makes stands after the call."""

import gc
import sys

import dralix
import pytest
from interpreter import not_free_threaded

# Above about 6,000 digits the interpreter converts integer text with Python code (its _pylong
# module), once the limit on digits is lifted.
HUGE = b"7" * 20000
# Enough containers for the decoder to pause the collector while it builds them.
MANY = b"{}," * 300 + b"[[]],[{}],"


@pytest.fixture
def collector():
    enabled, digits, threshold = gc.isenabled(), sys.get_int_max_str_digits(), gc.get_threshold()
    sys.set_int_max_str_digits(0)
    yield
    sys.setprofile(None)
    gc.set_threshold(*threshold)
    sys.set_int_max_str_digits(digits)
    gc.enable() if enabled else gc.disable()


@pytest.mark.parametrize(
    "enabled, switch",
    [(True, None), (False, None), (True, gc.disable), (False, gc.enable)],
)
@pytest.mark.parametrize(
    "data",
    [
        b"[{}," + HUGE + b"]",
        b"[" + MANY + HUGE + b"]",
        b'{"a":[' + MANY + b'{"b":[' + HUGE + b"]}]}",
        b"[" + MANY + HUGE + b"," + MANY + HUGE + b",]",  # fails after the conversions
    ],
)
def test_python_code_inside_a_long_integer_conversion(collector, enabled, switch, data):
    gc.enable() if enabled else gc.disable()
    seen = []

    def profile(frame, event, arg):
        if event == "call":
            seen.append(gc.isenabled())
            if switch:
                switch()

    sys.setprofile(profile)
    try:
        dralix.loadb(data)
    except ValueError:
        pass
    finally:
        sys.setprofile(None)
    # The code ran, found the program's state, and its own change is the state after the call.
    assert seen and seen[0] is enabled
    assert gc.isenabled() is (enabled if switch is None else not enabled)


@not_free_threaded("the collector does not run at once on gc.set_threshold(1)")
def test_finaliser_run_inside_the_call_keeps_its_gc_disable(collector):
    ran_in = []

    class Finaliser:
        def __del__(self):
            ran_in.append(sys._getframe(1).f_code.co_filename)
            gc.disable()

    expected = [{"a": []}, int(HUGE)]  # converted now: the conversion's own code would collect
    gc.disable()
    garbage = Finaliser()
    garbage.me = garbage
    del garbage
    # The containers of the document schedule a collection (and pause the collector); it runs in
    # the conversion's code, once the collector is resumed for it.
    gc.set_threshold(1)
    gc.enable()
    value = dralix.loadb(b'[{"a":[]},' + MANY + HUGE + b"]")
    assert value[:1] + value[-1:] == expected
    assert ran_in and ran_in[0] != __file__
    assert not gc.isenabled()


@pytest.mark.parametrize("enabled", [True, False])
@pytest.mark.parametrize("data", [b'{"a":[1,{}]}', b'{"a":[1,{]}', b"[" * 100, b"[" + MANY + b"1]", b"[" + MANY + b"x]"])
def test_collector_state_is_kept(enabled, data):
    was = gc.isenabled()
    try:
        gc.enable() if enabled else gc.disable()
        try:
            dralix.loadb(data)
        except ValueError:
            pass
        assert gc.isenabled() is enabled
        seen = []

        def hook(d):
            seen.append(gc.isenabled())
            return d

        dralix.loads(b'{"a":{}}', object_hook=hook)
        assert seen == [enabled, enabled] and gc.isenabled() is enabled
    finally:
        gc.enable() if was else gc.disable()
