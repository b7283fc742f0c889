"""Python code at every point where the interpreter can run it in the middle of a dralix call.

The interpreter runs Python code inside some of its own C calls. A collection started by an
allocation runs finalisers at the next bytecode boundary, signal handlers run there, and other
threads take the interpreter lock there. Inside dralix's calls that happens in object_hook, in
file.write and file.read, in the str() of a type for an error message, when the last reference to
an object with __del__ goes, and in the conversion of an int too long for the native path: above
1000 internal digits (about 9,030 decimal digits) int-to-text, and above 6,000 digits text-to-int,
CPython converts in pure Python (its _pylong module).

Each scenario builds its data afresh, puts Python code at those points, makes the call and checks
the outcome: JSON that some state of the data produces, or the documented exception, and the
collector as the program last set it. tests/test_adversarial.py runs every scenario in a process of
its own (a crash fails one test), which repeats it under tracemalloc so that a leak shows too:

    python tests/adversary.py NAME
"""

import faulthandler
import functools
import gc
import io
import json
import os
import signal
import sys
import threading
import tracemalloc

import dralix
from interpreter import COLLECTOR_HOLDS, FREE_THREADED, collect

HUGE = 10**9100 + 123456789  # int-to-text goes through _pylong
HUGE_DIGITS = "8" * 6050 + "1"  # text-to-int goes through _pylong
FRAGMENT_TEXT = b'{"f":[1,"x"]}'
DICT_CHANGED = ("dictionary changed size during iteration", "dictionary keys changed during iteration")

STATE = {"in_call": False}  # set around the call under test, read by the code that runs inside it


class Unsupported:
    """A value the encoder hands to object_hook."""

    def __init__(self, tag=0):
        self.tag = tag


def huge(seed):
    """A fresh huge int: freed as soon as its container lets go of it."""
    return HUGE + seed


def run_of_scalars(n, seed):
    """Items the encoder writes without leaving its scalar run, with a few that leave it."""
    items = []
    for i in range(n):
        kind = i % 9
        if kind == 0:
            items.append(f"s{seed}-{i}" * 2)
        elif kind == 1:
            items.append(i * (seed + 1))
        elif kind == 2:
            items.append(i + seed / 8)
        elif kind == 3:
            items.append((None, True, False)[i % 3])
        elif kind == 4:
            items.append(-(2**63) - i - seed)
        elif kind == 5:
            items.append(dralix.Fragment(FRAGMENT_TEXT))
        elif kind == 6:
            items.append([i, f"n{seed}"])
        else:
            items.append(f"é{seed}€{i}")
    return items


# Containers under attack. `special(seed)` is what makes Python code run in the middle of the
# encoding: a huge int (the collector's finalisers run during its conversion) or an Unsupported
# value (object_hook runs). Keys can only be huge ints: the hook is never applied to keys.
TARGETS = {
    "list_amid": lambda seed, special: (run_of_scalars(40, seed) + [special(seed)] + run_of_scalars(40, seed)
                                        + [special(seed + 1)] + run_of_scalars(20, seed)),
    "list_alone": lambda seed, special: [special(seed)],
    "tuple_amid": lambda seed, special: tuple(run_of_scalars(30, seed) + [special(seed)] + run_of_scalars(30, seed)),
    "dict_values": lambda seed, special: {f"k{i}": v for i, v in enumerate(
        run_of_scalars(12, seed) + [special(seed)] + run_of_scalars(12, seed) + [special(seed + 1)])},
    "dict_int_keys": lambda seed, special: {huge(seed): run_of_scalars(20, seed), 5: "five",
                                            -huge(seed): {"x": run_of_scalars(3, seed)}, "s": special(seed)},
}


def scribble(scratch):
    """Allocates over freed memory, so that a stale pointer finds other objects there."""
    scratch.append([bytearray(48) for _ in range(300)])


# Mutations of the container being encoded, applied to the live data and to a shadow copy built
# the same way (the shadow gives the expected states without keeping the live objects alive).
def clear(holder, container, build, scratch):
    container.clear()
    scribble(scratch)


def shrink(holder, container, build, scratch):
    del container[len(container) // 2:]
    scribble(scratch)


def refill(holder, container, build, scratch):
    container[:] = build(20) + build(21)


def replace(holder, container, build, scratch):
    container[:] = build(30)
    scribble(scratch)


def drop(holder, container, build, scratch):
    holder.clear()  # the encoder's own reference is the last one
    scribble(scratch)


def replace_values(holder, container, build, scratch):
    for key in list(container):
        container[key] = ["replaced"]
    scribble(scratch)


def rekey(holder, container, build, scratch):
    del container[next(iter(container))]
    container["added"] = ["added"]


MUTATIONS = {
    "list": {"clear": clear, "shrink": shrink, "refill": refill, "replace": replace, "drop": drop},
    "tuple": {"drop": drop},
    "dict": {"clear": clear, "replace_values": replace_values, "rekey": rekey, "drop": drop},
}

# What a mutation may make the encoder raise instead of writing: only a dict changed during
# its own writing is an error (a list that shrinks just ends early).
MUTATION_ERRORS = {"clear": DICT_CHANGED, "rekey": DICT_CHANGED}


def key_text(key):
    if isinstance(key, str):
        return key
    return {True: "true", False: "false", None: "null"}.get(key) if not type(key) is int else str(key)


def normal(value):
    """The value as the standard library reads back its JSON (huge ints are not converted)."""
    if isinstance(value, (list, tuple)):
        return [normal(item) for item in value]
    if isinstance(value, dict):
        return {key_text(k): normal(v) for k, v in value.items()}
    if isinstance(value, dralix.Fragment):
        return json.loads(FRAGMENT_TEXT)
    return value


def snapshot(value):
    """A structural copy (tuples become lists, scalars are shared), normalised later."""
    if isinstance(value, (list, tuple)):
        return [snapshot(item) for item in value]
    if isinstance(value, dict):
        return {k: snapshot(v) for k, v in value.items()}
    return value


def same(a, b):
    """Equality that tells bool from int and int from float."""
    if type(a) is not type(b):
        return False
    if type(a) is list:
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    if type(a) is dict:
        return list(a) == list(b) and all(same(a[k], b[k]) for k in a)
    return a == b


def plausible_array(out, states, ordered=True):
    """Whether `out` can come from writing a list that went through `states` while it was written.

    Each item is read from the state current at that moment (with `ordered`, a later state only
    after an earlier one), and the array ends where that state's length, bounded by the length
    when the list was opened, ends it.
    """
    opened = len(states[0]) if ordered else max(len(s) for s in states)
    reach = {0} if ordered else set(range(len(states)))
    for i, item in enumerate(out):
        reach = {t for s in reach for t in range(s if ordered else 0, len(states))}
        reach = {t for t in reach if i < min(opened, len(states[t])) and same(states[t][i], item)}
        if not reach:
            return False
    if not ordered:
        return True
    return any(min(opened, len(states[t])) <= len(out) for s in reach for t in range(s, len(states)))


def plausible_object(out, states):
    """Whether every member of `out` is a member of some state of the dict."""
    return all(any(k in s and same(s[k], v) for s in states) for k, v in out.items())


def plausible(out, states, ordered=True):
    if type(states[0]) is dict:
        return type(out) is dict and plausible_object(out, states)
    return type(out) is list and plausible_array(out, states, ordered)


def parse(text):
    """Both decoders must agree on the output."""
    value = json.loads(text)
    assert same(dralix.loads(text), value), text[:200]
    return value


# Entry points, each returning the JSON text as a str.
def dumps(value, **options):
    return dralix.dumps(value, **options)


def dumpb(value, **options):
    return dralix.dumpb(value, **options).decode()


def dump(value, **options):
    sink = io.StringIO()
    assert dralix.dump(value, sink, **options) is None
    return sink.getvalue()


ENCODERS = (dumps, dumpb, dump)


def loads(text, **options):
    return dralix.loads(text, **options)


def loadb(text, **options):
    return dralix.loadb(text.encode(), **options)


def load(text, **options):
    return dralix.load(io.BytesIO(text.encode()), **options)


DECODERS = (loads, loadb, load)


def inside(call, *args, **kwargs):
    STATE["in_call"] = True
    try:
        return call(*args, **kwargs)
    finally:
        STATE["in_call"] = False


def attempt(call, *args, **kwargs):
    """(result, None) or (None, exception) of a call made with STATE['in_call'] set."""
    try:
        return inside(call, *args, **kwargs), None
    except Exception as exc:
        return None, exc


def called_back(frame, codes=()):
    """Whether `frame` is Python code that the call under test runs: _pylong, or one of `codes`
    (hooks, methods of a file)."""
    if not STATE["in_call"]:
        return False
    while frame is not None:
        if frame.f_code in codes or frame.f_code.co_filename.endswith("_pylong.py"):
            return True
        frame = frame.f_back
    return False


class Finaliser:
    """A garbage cycle whose __del__ runs the collector's next step when it is collected inside the
    call under test, and leaves another such cycle behind for the steps after it (or for the same
    step, when it was collected before the call got that far)."""

    def __init__(self, collector):
        self.collector, self.me = collector, self

    def __del__(self):
        collector = self.collector
        if not collector.pending:
            return
        if called_back(sys._getframe(1), collector.codes):
            collector.log.append(True)
            collector.pending.pop(0)()
        if collector.pending:
            Finaliser(collector)


class Collector:
    """Arms a garbage cycle with a finaliser and makes every allocation start a collection, so the
    steps run one per collection in the Python code that the call runs (_pylong, or `codes`). On
    leaving, the steps not run are dropped and the collector's state and thresholds restored."""

    def __init__(self, *steps, codes=()):
        self.pending, self.codes, self.log = list(steps), frozenset(codes), []

    def __enter__(self):
        self.enabled, self.thresholds = gc.isenabled(), gc.get_threshold()
        gc.disable()  # no collection until everything is in place
        Finaliser(self)
        gc.set_threshold(1)
        gc.enable()
        return self

    def __exit__(self, *exc):
        self.pending.clear()
        gc.set_threshold(*self.thresholds)
        gc.collect()
        if not self.enabled:
            gc.disable()

    def ran_inside(self):
        return bool(self.log)


# -- Containers mutated by finalisers (via huge ints) or by object_hook, for each encoder ---------

def mutation_scenario(trigger, target, action):
    kind = "dict" if target.startswith("dict") else target.split("_")[0]
    mutate = MUTATIONS[kind][action]
    allowed = MUTATION_ERRORS.get(action, ()) if kind == "dict" else ()

    def scenario():
        special = huge if trigger == "collector" else Unsupported

        def build(seed):
            return TARGETS[target](seed, special)

        def build_list(seed):
            return list(build(seed))

        for encode in ENCODERS:
            live, shadow = [build(1), "end"], [build(1), "end"]
            live_container, shadow_container = live[0], shadow[0]
            states = [snapshot(shadow_container)]
            scratch = []

            def step():
                mutate(live, live_container, build_list, scratch)
                mutate(shadow, shadow_container, build_list, [])
                states.append(snapshot(shadow_container))

            if trigger == "collector":
                with Collector(step) as collector:
                    text, error = attempt(encode, live)
                ran = collector.ran_inside()
            else:
                calls = []

                def hook(obj):
                    if not calls:
                        step()
                    calls.append(True)
                    return f"hooked {obj.tag}"

                text, error = attempt(encode, live, object_hook=hook)
                ran = bool(calls)
                # What each state's Unsupported values become once hooked.
                states = [replace_unsupported(s) for s in states]
            assert ran, f"{encode.__name__}: the mutation did not happen during the call"
            check_outcome(encode, text, error, states, allowed)
            del live, shadow, live_container, shadow_container, states, scratch

    return scenario


def replace_unsupported(value):
    if isinstance(value, list):
        return [replace_unsupported(v) for v in value]
    if isinstance(value, dict):
        return {k: replace_unsupported(v) for k, v in value.items()}
    if isinstance(value, Unsupported):
        return f"hooked {value.tag}"
    return value


def check_outcome(encode, text, error, states, allowed, ordered=True):
    who = encode.__name__
    if error is not None:
        assert type(error) is RuntimeError and str(error) in allowed, f"{who} raised {error!r}"
        return
    out = parse(text)
    assert type(out) is list and 1 <= len(out) <= 2, f"{who}: {text[:200]}"
    assert len(out) == 1 or out[1] == "end", f"{who}: {text[-200:]}"
    expected = [normal(s) for s in states]
    assert plausible(out[0], expected, ordered), f"{who} wrote a state the data never had: {text[:300]}"


# -- The type's str() for an error message runs Python code that mutates the container -----------

class MutatingMeta(type):
    victim = []

    def __repr__(cls):
        MutatingMeta.victim.clear()
        scribble([])
        return "<mutating type>"


class Strange(metaclass=MutatingMeta):
    pass


def type_text_mutates():
    for encode in ENCODERS:
        for value in (run_of_scalars(30, 1) + [Strange()] + run_of_scalars(30, 2), {"a": 1, Strange(): 2}):
            MutatingMeta.victim = value
            holder = [value]
            del value
            text, error = attempt(encode, holder)
            assert text is None and type(error) is ValueError, (text, error)
            assert str(error).endswith("<mutating type>"), str(error)
            MutatingMeta.victim = []


# -- Huge ints everywhere, with nothing mutated: the text must be exact ---------------------------

def huge_ints_everywhere():
    value = {
        "alone": [huge(1)],
        "amid": run_of_scalars(20, 1) + [huge(2), -huge(3)] + run_of_scalars(20, 2) + [huge(4)],
        "tuple": (huge(5), 1, "x", huge(6)),
        "value": huge(7),
        huge(8): "int key",
        -huge(9): [huge(10)],
    }
    expected = normal(value)
    for encode in ENCODERS:
        assert same(parse(encode(value)), expected)
    text = dumps(value)
    for decode in DECODERS:
        assert same(decode(text), expected)


# -- KeyboardInterrupt from a signal handler in the middle of a long call -------------------------

class Interrupter:
    """Fires a timer every millisecond; the handler raises KeyboardInterrupt once, and only while
    Python code runs inside the call under test (in `codes`, or in _pylong)."""

    def __init__(self, *codes):
        self.codes, self.raised = set(codes), False

    def handler(self, signum, frame):
        if not self.raised and called_back(frame, self.codes):
            self.raised = True
            raise KeyboardInterrupt

    def __enter__(self):
        self.previous = signal.signal(signal.SIGALRM, self.handler)
        signal.setitimer(signal.ITIMER_REAL, 0.001, 0.001)
        return self

    def __exit__(self, *exc):
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, self.previous)


def interrupted(call, read, expected, *codes):
    """Runs `call` under the interrupter: it must raise KeyboardInterrupt once the handler raised,
    and otherwise return what `read` turns into `expected`; afterwards it must work undisturbed."""
    enabled = gc.isenabled()
    with Interrupter(*codes) as interrupter:
        try:
            result = inside(call)
        except KeyboardInterrupt as exc:
            assert interrupter.raised, "KeyboardInterrupt from outside the call"
            for note in getattr(exc, "__notes__", []):
                assert note.startswith("at input location "), note
        else:
            assert not interrupter.raised, "the interrupt raised inside the call was lost"
    if not interrupter.raised:
        assert same(read(result), expected)
    assert gc.isenabled() == enabled
    assert same(read(call()), expected)


def slow_hook(obj):
    for _ in range(300):
        pass
    return obj.tag


class SlowSink:
    def __init__(self):
        self.parts = []

    def write(self, text):
        for _ in range(100000):
            pass
        self.parts.append(text)


class SlowSource:
    def __init__(self, text):
        self.text = text

    def read(self):
        for _ in range(100000):
            pass
        return self.text


def as_text(result):
    return parse(result.decode() if type(result) is bytes else result)


def interrupt_encoders_in_pylong():
    value = [huge(i) for i in range(12)]
    expected = normal(value)
    for encode in ENCODERS:
        interrupted(lambda: encode(value), as_text, expected)


def interrupt_encoders_in_hook():
    value = [[Unsupported(i), i] for i in range(400)]
    expected = [[i, i] for i in range(400)]
    for encode in ENCODERS:
        interrupted(lambda: encode(value, object_hook=slow_hook), as_text, expected, slow_hook.__code__)


def interrupt_dump_in_write():
    value = {"a": [1, 2, {"b": None}]}

    def call():
        sink = SlowSink()
        dralix.dump(value, sink)
        return "".join(sink.parts)

    interrupted(call, as_text, value, SlowSink.write.__code__)


def interrupt_decoders_in_pylong():
    text = "[" + ",".join([HUGE_DIGITS] * 40) + "]"
    expected = json.loads(text)
    for decode in DECODERS:
        interrupted(lambda: decode(text), lambda v: v, expected)


def hook_counts(obj):
    for _ in range(300):
        pass
    return len(obj)


def interrupt_decoders_in_hook():
    text = "[" + ",".join(['{"a":[1,{}]}'] * 400) + "]"
    expected = [1] * 400
    for decode in DECODERS:
        interrupted(lambda: decode(text, object_hook=hook_counts), lambda v: v, expected, hook_counts.__code__)


def interrupt_load_in_read():
    text = '{"a": [1, 2.5, "x"]}'
    interrupted(lambda: dralix.load(SlowSource(text)), lambda v: v, json.loads(text), SlowSource.read.__code__)


def interrupt_fragment():
    # No Python code runs inside the syntax check: the signals arriving meanwhile are handled after.
    text = ("[" + ",".join(['{"a":[1,2.5,"x",null]}'] * 1000) + "]").encode()
    interrupted(lambda: dralix.dumpb([dralix.Fragment(text)]), as_text, [json.loads(text)])


# -- Python code inside the Fragment constructor: depth_limit's __index__ ---------------------------

class ClearingIndex:
    """Empties the dict of keyword arguments that the call passed to Fragment's constructor (the
    collector finds it), so that the arguments' only owners are whatever the constructor took."""

    def __index__(self):
        for obj in gc.get_objects():
            if type(obj) is dict and obj.get("depth_limit") is self:
                obj.clear()
        scribble([])
        return 64


def fragment_keywords_cleared():
    text = ('{"a":[' + HUGE_DIGITS + ',"x",{"b":null}]}').encode()
    for validate in (True, False):
        fragment = dralix.Fragment(bytes=text[:1] + text[1:], validate=validate, depth_limit=ClearingIndex())
        assert dralix.dumpb([fragment, 1]) == b"[" + text + b",1]"


# -- Decoding while finalisers run: in object_hook, and in the conversion of huge ints -------------

MARK = "adv-mark"


def marked_document(count):
    members = [f'{{"{MARK}":[],"n":{HUGE_DIGITS},"i":{i},"after":[{i},"é"]}}' for i in range(count)]
    return '{"head":[1,2],"items":[' + ",".join(members) + '],"tail":' + HUGE_DIGITS + "}"


def strip_mark(value):
    if isinstance(value, list):
        return [strip_mark(v) for v in value]
    if isinstance(value, dict):
        return {k: strip_mark(v) for k, v in value.items() if k != MARK}
    return value


def tamper():
    """Finds the dicts the decoder is building (gc sees them once they hold a container) and
    takes the marker out of each."""
    for obj in gc.get_objects():
        if type(obj) is dict and MARK in obj:
            del obj[MARK]


def reenter():
    assert dralix.loads(dralix.dumps({"re": [1, "entered"]})) == {"re": [1, "entered"]}
    assert dralix.dumpb([dralix.Fragment(b"[true]")]) == b"[[true]]"


def decode_under_finalisers(with_hook):
    def scenario():
        text = marked_document(6)
        expected = strip_mark(json.loads(text))
        for decode in DECODERS:
            hook = lambda d: d  # noqa: E731
            options = {"object_hook": hook} if with_hook else {}
            with Collector(reenter, tamper, reenter, codes=[hook.__code__]) as collector:
                value, error = attempt(decode, text, **options)
            assert error is None, repr(error)
            assert same(strip_mark(value), expected)
            # Without a hook, only the collector's own run inside the conversion gets these steps
            # in: the decoder lets it run around every call that runs Python code.
            assert collector.ran_inside(), f"{decode.__name__}: no finaliser ran during the call"

    return scenario


class Released:
    """A hook result whose release, when the decoder cleans up after an error, runs Python code."""

    def __init__(self, count):
        self.count = count

    def __del__(self):
        reenter()
        scribble([])


def decode_error_releases_hook_results():
    text = "[" + ",".join(['{"a":' + HUGE_DIGITS + "}"] * 5) + ',{"b":[1,2]}] x'
    for decode in DECODERS:
        value, error = attempt(decode, text, object_hook=lambda d: Released(len(d)))
        assert type(error) is ValueError and str(error) == "expected EOF", repr(error)
        assert error.__notes__ == [f"at input location {len(text) - 1}"], error.__notes__


# -- Another thread mutates shared lists and dicts ------------------------------------------------

LIST_SHAPES = [
    lambda: [huge(1)] + run_of_scalars(150, 1),
    lambda: [huge(1)],
    list,
    lambda: run_of_scalars(60, 2),
]


class Mutator(threading.Thread):
    """Cycles `target` through `shapes` until stopped. Each change is one C call (a dict is emptied
    first), so every state the other thread can see is a shape or empty."""

    def __init__(self, target, shapes):
        super().__init__()
        self.target, self.shapes, self.stop, self.running = target, shapes, False, threading.Event()

    def run(self):
        while not self.stop:
            for shape in self.shapes:
                if isinstance(self.target, list):
                    self.target[:] = shape()
                else:
                    self.target.clear()
                    self.target.update(shape())
            self.running.set()


def threaded(target, shapes, body):
    interval = sys.getswitchinterval()
    sys.setswitchinterval(1e-6)
    mutator = Mutator(target, shapes)
    mutator.start()
    try:
        assert mutator.running.wait(60)
        body()
    finally:
        mutator.stop = True
        mutator.join()
        sys.setswitchinterval(interval)


def thread_mutates_list():
    states = [normal(shape()) for shape in LIST_SHAPES]
    shared = LIST_SHAPES[0]()

    def body():
        for encode in ENCODERS:
            for _ in range(4):
                text, error = attempt(encode, [shared, "end"])
                check_outcome(encode, text, error, states, (), ordered=False)

    threaded(shared, LIST_SHAPES, body)


DICT_SHAPES = [
    lambda: {"a": huge(1), "b": run_of_scalars(20, 1), huge(2): "key"},
    lambda: {"a": "other", "c": [huge(3)]},
    dict,
]


def thread_mutates_dict():
    states = [normal(shape()) for shape in DICT_SHAPES]
    shared = DICT_SHAPES[0]()

    def body():
        for encode in ENCODERS:
            for _ in range(4):
                text, error = attempt(encode, [shared, "end"])
                check_outcome(encode, text, error, states, DICT_CHANGED, ordered=False)

    threaded(shared, DICT_SHAPES, body)


def thread_mutates_what_the_hook_touches():
    seen = []
    text = marked_document(4)
    expected = json.loads(text)

    def hook(d):
        seen.append(d)
        return d

    def body():
        for decode in DECODERS:
            for _ in range(2):
                assert same(decode(text, object_hook=hook), expected)
                assert same(decode(text), expected)

    threaded(seen, [list, lambda: [{MARK: []}] * 3], body)


# -- The collector's state after a decode: what the program last set -----------------------------

# How many calls a scenario makes at most, waiting for another thread or a signal to get in while
# Python code runs inside one: the operating system may schedule the other thread late.
ATTEMPTS = 50


def watch_collector(decode):
    """Calls `decode` while another thread checks, between its own bytecodes, whether the
    collector is on, until that thread has looked during a call; returns how many checks found it
    on and off during the calls."""
    counts = {True: 0, False: 0}
    stop = []

    def watch():
        while not stop:
            if STATE["in_call"]:
                counts[gc.isenabled()] += 1

    interval = sys.getswitchinterval()
    sys.setswitchinterval(1e-6)
    watcher = threading.Thread(target=watch)
    watcher.start()
    try:
        for _ in range(ATTEMPTS):
            inside(decode, LONG_DIGITS_DOC)
            if counts[True] + counts[False]:
                break
    finally:
        stop.append(True)
        watcher.join()
        sys.setswitchinterval(interval)
    return counts


LONG_DIGITS_DOC = "[" + ",".join([HUGE_DIGITS] * 30) + "]"


def collector_never_seen_paused():
    for decode in DECODERS:
        counts = watch_collector(decode)
        assert counts[False] == 0, f"{decode.__name__}: another thread saw the collector off {counts[False]} times"
        assert counts[True] > 0, "the watcher never ran during a call"
        assert gc.isenabled()


def signal_switches_collector(initially_enabled):
    def scenario():
        for decode in DECODERS:
            switched = []

            def handler(signum, frame):
                if called_back(frame) and not switched:
                    switched.append(True)
                    (gc.disable if initially_enabled else gc.enable)()

            (gc.enable if initially_enabled else gc.disable)()
            previous = signal.signal(signal.SIGALRM, handler)
            signal.setitimer(signal.ITIMER_REAL, 0.001, 0.001)
            try:
                for _ in range(ATTEMPTS):
                    inside(decode, LONG_DIGITS_DOC)
                    if switched:
                        break
            finally:
                signal.setitimer(signal.ITIMER_REAL, 0)
                signal.signal(signal.SIGALRM, previous)
            state = gc.isenabled()
            gc.enable()
            assert switched, "the handler never ran inside the conversion"
            assert state is not initially_enabled, f"{decode.__name__} undid the program's switch of the collector"

    return scenario


def thread_disables_collector():
    main = threading.main_thread().ident
    for decode in DECODERS:
        switched = []

        def switch():
            while not switched and STATE["in_call"] is not None:
                frame = sys._current_frames().get(main)
                if called_back(frame):
                    gc.disable()
                    switched.append(True)

        interval = sys.getswitchinterval()
        sys.setswitchinterval(1e-6)
        other = threading.Thread(target=switch)
        other.start()
        try:
            for _ in range(ATTEMPTS):
                inside(decode, LONG_DIGITS_DOC)
                if switched:
                    break
        finally:
            STATE["in_call"] = None  # tells the thread to give up
            other.join()
            STATE["in_call"] = False
            sys.setswitchinterval(interval)
        state = gc.isenabled()
        gc.enable()
        assert switched, "the other thread never found a call inside the conversion"
        assert state is False, f"{decode.__name__} re-enabled the collector another thread had disabled"


def finaliser_disables_collector():
    for decode in DECODERS:
        with Collector(gc.disable) as collector:
            inside(decode, LONG_DIGITS_DOC)
            state = gc.isenabled()
        gc.enable()
        assert collector.ran_inside(), f"{decode.__name__}: the collector never ran during the conversion"
        assert state is False, f"{decode.__name__} re-enabled the collector a finaliser had disabled"


def finaliser_disables_collector_while_encoding():
    value = [huge(1), "x", huge(2)]
    for encode in ENCODERS:
        with Collector(gc.disable) as collector:
            parse(inside(encode, value))
            state = gc.isenabled()
        gc.enable()
        assert collector.ran_inside() and state is False


# -- The reproducers ----------------------------------------------------------------------

def reproducer_finaliser_clears_list():
    lst = [7**40000] + [str(i) * 3 for i in range(2000)]

    class Finaliser:
        def __del__(self):
            lst.clear()
            self.junk = [bytearray(64) for _ in range(5000)]

    enabled, thresholds = gc.isenabled(), gc.get_threshold()
    gc.disable()
    f = Finaliser()
    f.me = f
    del f
    gc.set_threshold(1)
    gc.enable()
    try:
        text = dralix.dumps(lst)
    finally:
        gc.set_threshold(*thresholds)
        (gc.enable if enabled else gc.disable)()
    assert parse(text) == [7**40000], text[-100:]


def reproducer_thread_shrinks_and_refills():
    big = 7**400000
    lst = [big] + [str(i) * 3 for i in range(2000)]
    full = list(lst)
    stop = []

    def mutate():
        while not stop:
            del lst[1:]
            lst.extend(full[1:])

    other = threading.Thread(target=mutate)
    other.start()
    try:
        texts = [dralix.dumps(lst) for _ in range(3)]
    finally:
        stop.append(True)
        other.join()
    for text in texts:
        assert plausible_array(parse(text), [full, full[:1]], ordered=False)


def reproducer_dict_value_replaced_during_key():
    d = {HUGE + 1: [str(i) * 3 for i in range(500)], "b": 2}

    def replace():
        d[HUGE + 1] = "replaced"
        scribble([])

    with Collector(replace) as collector:
        text = inside(dralix.dumps, d)
    assert collector.ran_inside()
    out = parse(text)
    assert list(out) == [str(HUGE + 1), "b"] and out["b"] == 2
    assert out[str(HUGE + 1)] in ("replaced", [str(i) * 3 for i in range(500)])


# -- Python code that drops the caller's references to the arguments ------------------------------

# functools.partial hands its stored arguments to the call as an array it only borrows from its own
# tuple; replacing the partial's state frees that tuple, and with it every argument it alone held,
# while the call is still using them. Each site below runs such code at one place inside a call.

class Dropper:
    """Replaces the arguments of `partial` once, when armed, and scribbles over the freed memory."""

    def __init__(self):
        self.partial, self.fired = None, False

    def __call__(self):
        if self.partial is not None and not self.fired:
            self.fired = True
            self.partial.__setstate__((self.partial.func, (b"0",) * len(self.partial.args), None, None))
            scribble([])


def numpy_bool(dropper, in_module):
    """A NumPy-like boolean option whose type's __module__ (or its __bool__) runs the dropper."""

    class Meta(type):
        @property
        def __module__(cls):
            if in_module:
                dropper()
            return "numpy"

    class bool_(metaclass=Meta):
        def __bool__(self):
            if not in_module:
                dropper()
            return True

    return bool_()


class DroppingIndex:
    def __init__(self, dropper):
        self.dropper = dropper

    def __index__(self):
        self.dropper()
        return 1000


class Sink:
    """A file whose write records the text (the sink itself may be gone once the call returns)."""

    def __init__(self, written, dropper=None):
        self.written, self.dropper = written, dropper

    def write(self, text):
        self.written.append(text)
        if self.dropper:
            self.dropper()


class Source:
    def __init__(self, document, dropper=None):
        self.document, self.dropper = document, dropper

    def read(self):
        if self.dropper:
            self.dropper()
        return self.document


def in_pylong(dropper):
    """A profiler that runs the dropper at the first Python call of the interpreter's _pylong."""

    def profile(frame, event, arg):
        if event == "call" and frame.f_code.co_filename.endswith("_pylong.py"):
            dropper()

    return profile


def dropped_value(site):
    """A fresh value that only the partial holds: nested lists to walk, a long str, and what brings
    Python code into the walk at `site`."""
    value = [[i, f"item {i}" * 3, i / 4, None] for i in range(200)] + ["x" * 100_000]
    if site == "object_hook":
        value.append(Unsupported(7))
    if site == "pylong":
        value.append(huge(1))
    return value


def dropped_document(site):
    text = '[{"a": [1, 2.5, "é"]}, "' + "x" * 100_000 + '", [1, 2, 3]'
    if site == "pylong":
        text += ", " + HUGE_DIGITS
    return text + "]"


def identity_hook(dropper):
    def hook(obj):
        dropper()
        return ["hooked", obj.tag] if isinstance(obj, Unsupported) else obj
    return hook


def dropped_options(site, dropper):
    if site in ("check_circular.__module__", "check_circular.__bool__"):
        return {"check_circular": numpy_bool(dropper, site.endswith("__module__"))}
    if site in ("validate.__module__", "validate.__bool__"):
        return {"validate": numpy_bool(dropper, site.endswith("__module__"))}
    if site == "depth_limit.__index__":
        return {"depth_limit": DroppingIndex(dropper)}
    if site == "object_hook":
        return {"object_hook": identity_hook(dropper)}
    return {}


def make_call(entry, site, dropper, written):
    """The function, its positional arguments (fresh, so the partial alone holds them) and its
    options, for one entry point with Python code at `site`."""
    if entry in ("dumps", "dumpb"):
        return getattr(dralix, entry), (dropped_value(site),)
    if entry == "dump":
        return dralix.dump, (dropped_value(site), Sink(written, dropper if site == "write" else None))
    if entry == "loads":
        return dralix.loads, (dropped_document(site),)
    if entry == "loadb":
        return dralix.loadb, (dropped_document(site).encode(),)
    if entry == "load":
        return dralix.load, (Source(dropped_document(site).encode(), dropper if site == "read" else None),)
    return dralix.Fragment, (dropped_document(site).encode(),)


def outcome(entry, result, written):
    if entry == "dump":
        assert result is None and len(written) == 1
        return written[0]
    if entry == "Fragment":
        return dralix.dumpb(result)
    return result


def dropped_arguments_scenario(entry, site):
    def scenario():
        written, reference_written = [], []
        function, args = make_call(entry, site, Dropper(), reference_written)
        expected = outcome(entry, function(*args, **dropped_options(site, Dropper())), reference_written)
        del function, args
        dropper = Dropper()
        function, args = make_call(entry, site, dropper, written)
        dropper.partial = functools.partial(function, *args)
        options = dropped_options(site, dropper)
        del function, args
        if site == "pylong":
            sys.setprofile(in_pylong(dropper))
        try:
            result = inside(dropper.partial, **options)
        finally:
            sys.setprofile(None)
        assert dropper.fired, f"{entry}: nothing ran at {site}"
        assert same(outcome(entry, result, written), expected)

    return scenario


def reproducer_index_drops_input():
    doc = b'["' + b"x" * 100000 + b'", 1, 2, 3]'
    p = functools.partial(dralix.loadb, doc)
    del doc

    class Limit:
        def __index__(self):
            p.__setstate__((dralix.loadb, (b"0",), None, None))
            scribble([])
            return 10

    assert p(depth_limit=Limit()) == ["x" * 100000, 1, 2, 3]


def reproducer_module_drops_value():
    p = functools.partial(dralix.dumps, [list(range(50)) for _ in range(50)])

    class Meta(type):
        @property
        def __module__(cls):
            p.__setstate__((dralix.dumps, (0,), None, None))
            scribble([])
            return "numpy"

    class bool_(metaclass=Meta):
        def __bool__(self):
            return True

    assert p(check_circular=bool_()) == json.dumps([list(range(50))] * 50, separators=(",", ":"))


def reproducer_hook_drops_input():
    doc = b'[{"a": 1}, "' + b"x" * 100000 + b'"]'
    p = functools.partial(dralix.loadb, doc)
    del doc

    def hook(d):
        p.__setstate__((dralix.loadb, (b"0",), None, None))
        scribble([])
        return d

    assert p(object_hook=hook) == [{"a": 1}, "x" * 100000]


ENCODER_SITES = ["check_circular.__module__", "check_circular.__bool__", "object_hook", "pylong"]
DECODER_SITES = ["depth_limit.__index__", "object_hook", "pylong"]
DROPPED_ARGUMENTS = (
    [(entry, site) for entry in ("dumps", "dumpb", "dump") for site in ENCODER_SITES]
    + [("dump", "write")]
    + [(entry, site) for entry in ("loads", "loadb", "load") for site in DECODER_SITES]
    + [("load", "read")]
    + [("Fragment", site) for site in ("validate.__module__", "validate.__bool__", "depth_limit.__index__")]
)


# -- The registry ----------------------------------------------------------------------------------

# The hook's own mutations of lists are also covered by the unit tests; keys cannot reach the hook.
TRIGGERS = {
    "collector": ["list_amid", "list_alone", "tuple_amid", "dict_values", "dict_int_keys"],
    "hook": ["list_amid", "tuple_amid", "dict_values"],
}

SCENARIOS = {}
for _trigger, _targets in TRIGGERS.items():
    for _target in _targets:
        _kind = "dict" if _target.startswith("dict") else _target.split("_")[0]
        for _action in MUTATIONS[_kind]:
            SCENARIOS[f"{_trigger}-{_target}-{_action}"] = mutation_scenario(_trigger, _target, _action)
for _entry, _site in DROPPED_ARGUMENTS:
    SCENARIOS[f"dropped-{_entry}-{_site}"] = dropped_arguments_scenario(_entry, _site)
SCENARIOS.update({
    "type-text-mutates": type_text_mutates,
    "huge-ints-everywhere": huge_ints_everywhere,
    "interrupt-encoders-in-pylong": interrupt_encoders_in_pylong,
    "interrupt-encoders-in-hook": interrupt_encoders_in_hook,
    "interrupt-dump-in-write": interrupt_dump_in_write,
    "interrupt-decoders-in-pylong": interrupt_decoders_in_pylong,
    "interrupt-decoders-in-hook": interrupt_decoders_in_hook,
    "interrupt-load-in-read": interrupt_load_in_read,
    "interrupt-fragment": interrupt_fragment,
    "fragment-keywords-cleared": fragment_keywords_cleared,
    "decode-finalisers-in-hook": decode_under_finalisers(with_hook=True),
    "decode-finalisers-in-conversion": decode_under_finalisers(with_hook=False),
    "decode-error-releases-hook-results": decode_error_releases_hook_results,
    "thread-mutates-list": thread_mutates_list,
    "thread-mutates-dict": thread_mutates_dict,
    "thread-mutates-what-the-hook-touches": thread_mutates_what_the_hook_touches,
    "gc-never-seen-paused": collector_never_seen_paused,
    "gc-signal-disables": signal_switches_collector(initially_enabled=True),
    "gc-signal-enables": signal_switches_collector(initially_enabled=False),
    "gc-thread-disables": thread_disables_collector,
    "gc-finaliser-disables": finaliser_disables_collector,
    "gc-finaliser-disables-while-encoding": finaliser_disables_collector_while_encoding,
    "issue-finaliser-clears-list": reproducer_finaliser_clears_list,
    "issue-thread-shrinks-and-refills": reproducer_thread_shrinks_and_refills,
    "issue-dict-value-replaced-during-key": reproducer_dict_value_replaced_during_key,
    "issue-index-drops-input": reproducer_index_drops_input,
    "issue-module-drops-value": reproducer_module_drops_value,
    "issue-hook-drops-input": reproducer_hook_drops_input,
})

# Scenarios whose set-up needs the collector to run at the next allocation once its threshold is 1
# (Collector and its like): the free-threaded build's collector also waits for the heap to grow by
# a share of what it holds, so there the mutation or finaliser never runs inside the call.
COLLECTOR_TIMED = {name for name in SCENARIOS if name.startswith("collector-")} | {
    "decode-finalisers-in-hook",
    "decode-finalisers-in-conversion",
    "gc-finaliser-disables",
    "gc-finaliser-disables-while-encoding",
    "issue-finaliser-clears-list",
    "issue-dict-value-replaced-during-key",
}

# Scenarios whose single run takes long enough that repeating it for the leak check is not worth
# its time; their paths are repeated by cheaper scenarios.
NOT_REPEATED = {"issue-thread-shrinks-and-refills"}

WARM_UP = 1  # fills the interpreter's free lists and caches (the _pylong import, method caches)
REPEAT = 3
# One huge int (4 KiB) leaked per call would add 36 KiB over REPEAT runs of three calls; the
# interpreter's own thread bookkeeping adds a few hundred bytes now and then.
LEAK_BYTES = 2048


def long_lived():
    """Objects every run uses: a reference leaked to any of them shows in its count. Free-threaded
    builds count the references that instances hold to their class per thread, out of
    sys.getrefcount's sight until the thread's counts are merged, so classes are left out there."""
    objects = [dralix, dralix.Fragment, Unsupported, Released, Strange, MutatingMeta, Finaliser, Collector,
               ClearingIndex, slow_hook, hook_counts, SlowSink, SlowSource, *(getattr(dralix, n) for n in dralix.__all__)]
    return [obj for obj in objects if not (FREE_THREADED and isinstance(obj, type))]


def traced_bytes():
    """Bytes held in blocks of 128 bytes or more: the huge ints and their texts, containers'
    storage, buffers. CPython 3.12 and 3.13 themselves keep a couple of small objects for every
    conversion through _pylong, so the small blocks cannot be told apart; a small object that
    dralix fails to release shows in long_lived()'s counts instead, or drags a large one along."""
    snapshot = tracemalloc.take_snapshot()
    return sum(trace.size for trace in snapshot.traces if trace.size >= 128)


def run(name):
    scenario = SCENARIOS[name]
    scenario()
    # The sanitizers check each run as it happens; the leak check is left to the plain builds,
    # where it costs a fraction of the time.
    if name in NOT_REPEATED or "DRALIX_SANITIZED" in os.environ:
        return
    tracemalloc.start()
    try:
        for _ in range(WARM_UP):
            scenario()
        collect()
        counts = [sys.getrefcount(obj) for obj in long_lived()]
        traced = traced_bytes()
        for _ in range(REPEAT):
            scenario()
        collect()
        grown = traced_bytes() - traced
        after = [sys.getrefcount(obj) for obj in long_lived()]
        changed = [(obj, a - b) for obj, b, a in zip(long_lived(), counts, after) if a != b]
    finally:
        tracemalloc.stop()
    assert not changed, f"reference counts changed: {changed}"
    assert grown < LEAK_BYTES + COLLECTOR_HOLDS, f"{grown} bytes more after {REPEAT} more runs"
    assert gc.isenabled(), "the collector was left off"


def main(names):
    faulthandler.enable()
    sys.set_int_max_str_digits(0)
    # Both conversions once, so that _pylong and the modules it imports are loaded before any leak
    # is measured (a scenario with a second thread may not reach a huge int in every run).
    assert int(str(HUGE)) == HUGE and str(int(HUGE_DIGITS)) == HUGE_DIGITS
    for name in names:
        run(name)
        print("ok", name, flush=True)


if __name__ == "__main__":
    main(sys.argv[1:])
