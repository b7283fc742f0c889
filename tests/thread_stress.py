"""Encoders of shared containers, threads that mutate them meanwhile, and decoders, all at once.

Without the GIL (a free-threaded interpreter) the other threads run at every instant of a call;
with it, at every switch interval. Each encoder checks every output it gets: text the standard
library parses, made of values the mutators ever put in, shaped as the container it encoded; or the
documented RuntimeError when a dict changed size or keys while it was written. Each decoder checks
its result against a single-threaded one. An error of the harness itself (a mutator that trips over
another one, say) is reported apart, and alone it exits with status 2 (a module fault: 1): it says
nothing of the module, and it must neither pass for a module fault nor hide one. tests/test_threads.py runs this for a few seconds; for a
longer run, with the counts printed:

    python tests/thread_stress.py SECONDS
"""

import io
import json
import random
import sys
import threading
import time
import traceback

import dralix

DICT_CHANGED = ("dictionary changed size during iteration", "dictionary keys changed during iteration")

# Every scalar the mutators use: each kind of str (ASCII, Latin-1, UCS-2, UCS-4, with escapes),
# ints within and past 64 bits, floats, literals.
SCALARS = [0, 1, -7, 2**40, -(2**63), 2**64 + 5, 10**30, 1.5, 1e300, 2.5e-8, "ascii", "", "é latin",
           "€ ucs2", "\U0001f600 ucs4", 'quote " back \\ line \n', None, True, False]
KEYS = ["a", "b", "é", "€uro", "k1", "k2", "k3", "k4", "k5", 7, 2**70, True, None]


def json_key(key):
    return {True: "true", None: "null"}.get(key, str(key)) if not isinstance(key, str) else key


def scalar_id(value):
    return type(value).__name__, value


SCALAR_IDS = {scalar_id(json.loads(json.dumps(s))) for s in SCALARS}
KEY_TEXTS = {json_key(k) for k in KEYS}


class Custom:
    """Handed to object_hook, which replaces it with a shared list that the mutators change."""


def plausible(value):
    """Whether a parsed value is made of what the mutators put in (structure and scalars)."""
    stack = [value]
    while stack:
        v = stack.pop()
        if isinstance(v, list):
            stack.extend(v)
        elif isinstance(v, dict):
            if not set(v) <= KEY_TEXTS:
                return False
            stack.extend(v.values())
        elif scalar_id(v) not in SCALAR_IDS:
            return False
    return True


class Shared:
    """The containers every thread works on, and the mutations applied to them."""

    def __init__(self, seed):
        rng = random.Random(seed)
        self.inner = [rng.choice(SCALARS) for _ in range(20)]
        self.hooked = [rng.choice(SCALARS) for _ in range(10)]
        self.list = [self.fresh(rng, custom=True) for _ in range(30)]
        self.dict = {k: self.fresh(rng) for k in KEYS}
        self.tuple = (self.list, self.inner, self.dict)
        # object_hook must be a function: closures, not bound methods.
        self.hook = lambda value: self.hooked
        self.other_hook = lambda value: self.inner
        self.options = {"object_hook": self.hook, "check_circular": True}

    def fresh(self, rng, custom=False):
        kind = rng.randrange(8 if custom else 7)
        if kind == 0:
            return [rng.choice(SCALARS), rng.choice(SCALARS)]
        if kind == 1:
            return {rng.choice(KEYS): rng.choice(SCALARS), "a": rng.choice(SCALARS)}
        if kind == 2:
            return self.inner
        if kind == 7:
            return Custom()
        return rng.choice(SCALARS)

    def mutate(self, rng):
        target = rng.choice((self.list, self.inner, self.hooked))
        op = rng.randrange(10)
        value = self.fresh(rng, custom=target is self.list) if target is self.list else rng.choice(SCALARS)
        if op == 0:
            target.append(value)
        elif op == 1:
            # Another mutator may empty the list at any instant: asking first would still race.
            try:
                target.pop()
            except IndexError:
                pass
        elif op == 2:
            target.insert(0, value)
        elif op == 3:
            del target[: rng.randrange(4)]
        elif op == 4:
            length = len(target)  # read once: the list may shrink between two reads
            if length > 2:
                try:
                    target[rng.randrange(length)] = value
                except IndexError:  # another mutator shortened it meanwhile
                    pass
        elif op == 5:
            target.extend([value] * rng.randrange(5))
        elif op == 6:
            target.reverse()
        elif op == 7:
            target[1:3] = [value, value, value]
        if len(target) > 60:
            del target[0 if rng.randrange(8) == 0 else 30:]
        key = rng.choice(KEYS)
        op = rng.randrange(7)
        if op == 0:
            self.dict[key] = self.fresh(rng)
        elif op == 1:
            self.dict.pop(key, None)
        elif op == 2 and rng.randrange(10) == 0:
            self.dict.clear()
        elif op == 3:
            self.dict.update({key: self.fresh(rng), rng.choice(KEYS): rng.choice(SCALARS)})
        elif op == 4:
            # The same size with other keys: one goes, another comes.
            try:
                self.dict.popitem()
            except KeyError:
                pass
            self.dict[key] = rng.choice(SCALARS)
        elif op == 5:
            self.dict[key] = rng.choice(SCALARS)  # a value replaced, the size kept
        self.options["object_hook"] = self.hook if rng.randrange(2) else self.other_hook
        self.options["check_circular"] = bool(rng.randrange(2))


def encode(call, value, options):
    if call == "dump":
        sink = io.StringIO()
        dralix.dump(value, sink, **options)
        return sink.getvalue()
    if call == "dumpb":
        out = dralix.dumpb(value, **options)
        assert type(out) is bytes
        return out.decode()
    out = dralix.dumps(value, **options)
    assert type(out) is str
    return out


def shaped(target, out):
    """Whether the top of the output has the shape of the container encoded."""
    if target == "tuple":
        return (type(out) is list and len(out) == 3 and type(out[0]) is list and type(out[1]) is list
                and type(out[2]) is dict)
    if target == "wrapped":
        return type(out) is dict and set(out) == {"l", "d", "t"}
    return type(out) is {"list": list, "inner": list, "dict": dict, "custom": list}[target]


class Report:
    """What the threads found: the module's faults (a wrong output, or an error from a call that
    should have succeeded) apart from the harness's own errors, which say nothing of the module."""

    def __init__(self):
        self.faults = []
        self.harness_errors = []

    def harness_error(self, role):
        self.harness_errors.append((role, traceback.format_exc()))


def encoder(shared, seed, deadline, counts, report):
    rng = random.Random(seed)
    targets = {"list": shared.list, "inner": shared.inner, "dict": shared.dict, "tuple": shared.tuple,
               "wrapped": {"l": shared.list, "d": shared.dict, "t": shared.tuple}, "custom": Custom()}
    while time.monotonic() < deadline:
        for _ in range(20):
            target = rng.choice(list(targets))
            call = rng.choice(("dumps", "dumpb", "dump"))
            # Options copied at the call while the mutators change them.
            options = dict(shared.options) if rng.randrange(2) else {"object_hook": shared.hook}
            counts["encode"] += 1
            try:
                text = encode(call, targets[target], options)
            except RuntimeError as error:
                if error.args[0] in DICT_CHANGED and target in ("dict", "tuple", "wrapped"):
                    counts["dict changed"] += 1
                    continue
                report.faults.append((call, target, repr(error)))
                return
            except Exception as error:
                report.faults.append((call, target, repr(error)))
                return
            try:
                out = json.loads(text)
            except ValueError:
                report.faults.append((call, target, "not JSON", text[:200]))
                return
            if not shaped(target, out) or not plausible(list(out.values()) if target == "wrapped" else out):
                report.faults.append((call, target, "implausible", text[:200]))
                return


def mutator(shared, seed, deadline, counts, report):
    # No module call here: whatever escapes is the harness's own error (see guarded).
    rng = random.Random(seed)
    while time.monotonic() < deadline:
        for _ in range(50):
            shared.mutate(rng)
            counts["mutate"] += 1


def decoder(shared, seed, deadline, counts, report):
    rng = random.Random(seed)
    document = {"items": [dict(zip(KEYS[:9], SCALARS[i:])) for i in range(8)], "nested": [[[SCALARS]]]}
    text = dralix.dumps(document)
    expected = json.loads(text)
    fragment_text = dralix.dumps(SCALARS).encode()

    def hook(obj):
        # Decoders change the shared containers too, from inside their own calls. An error here
        # would come out of the module's call below as if the module had raised it.
        try:
            shared.inner.append(rng.choice(SCALARS))
            if len(shared.inner) > 40:
                del shared.inner[:20]
        except Exception:
            report.harness_error("decoder's object_hook")
        return obj

    try:
        while time.monotonic() < deadline:
            for _ in range(20):
                counts["decode"] += 4
                assert dralix.loads(text, object_hook=hook) == expected
                assert dralix.loadb(text.encode()) == expected
                assert dralix.load(io.BytesIO(text.encode()), object_hook=lambda obj: obj) == expected
                fragment = dralix.Fragment(fragment_text)
                assert json.loads(dralix.dumps([fragment, shared.inner]))[0] == json.loads(fragment_text)
    except Exception as error:
        # Each statement above is a module call or a check of what one returned.
        report.faults.append(("decoder", repr(error)))


def guarded(role, *args):
    """Runs one thread's role. The roles catch the module's errors at each call, so whatever
    escapes one is the harness's own; a thread that died of it would otherwise leave a run that
    looks clean, having checked less."""
    report = args[-1]
    try:
        role(*args)
    except BaseException:
        report.harness_error(role.__name__)


def run(seconds, encoders=4, mutators=2, decoders=2, seed=0):
    """Runs every thread for `seconds`; returns (calls by kind, Report)."""
    shared = Shared(seed)
    counts = {"encode": 0, "dict changed": 0, "mutate": 0, "decode": 0}
    report = Report()
    deadline = time.monotonic() + seconds
    roles = [encoder] * encoders + [mutator] * mutators + [decoder] * decoders
    tallies = [dict.fromkeys(counts, 0) for _ in roles]
    threads = [threading.Thread(target=guarded, args=(role, shared, seed + i, deadline, tallies[i], report))
               for i, role in enumerate(roles)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    for tally in tallies:
        for kind, n in tally.items():
            counts[kind] += n
    return counts, report


def main():
    seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 60
    gil = getattr(sys, "_is_gil_enabled", lambda: True)()
    if gil:
        sys.setswitchinterval(1e-5)  # switch threads as often as the interpreter allows
    started = time.monotonic()
    counts, report = run(seconds)
    elapsed = time.monotonic() - started
    print(f"{sys.version.split()[0]} GIL {'on' if gil else 'off'}: {elapsed:.1f} s, "
          f"{counts['encode']} encoder calls ({counts['dict changed']} stopped by a dict that changed), "
          f"{counts['decode']} decoder calls, {counts['mutate']} mutations, "
          f"{len(report.faults)} wrong outputs or errors, {len(report.harness_errors)} harness errors")
    for fault in report.faults[:10]:
        print("  ", fault)
    for role, trace in report.harness_errors[:10]:
        print(f"harness error in {role} (not a fault of the module):\n{trace}")
    # A fault the module made stands whatever else went wrong; a harness error alone fails the run
    # too, as the run checked less than it says.
    sys.exit(1 if report.faults else 2 if report.harness_errors else 0)


if __name__ == "__main__":
    main()
