"""Calls from many threads at once, and calls made from inside the module's own callbacks.

Each call keeps all of its state to itself, so threads that encode and decode the same and
different documents, with hooks that call the module again (and yield the interpreter lock while
inside it), all get exactly the results of a lone single-threaded call. Containers shared between
threads and changed by some of them while others encode them give JSON of what they held
(tests/thread_stress.py), with the GIL or, on a free-threaded interpreter, without it.
"""

import io
import os
import subprocess
import sys
import sysconfig
import threading
import time

import pytest

import dralix
import thread_stress

FREE_THREADED = bool(sysconfig.get_config_var("Py_GIL_DISABLED"))

THREADS = 6
ROUNDS = 40


class Point:
    def __init__(self, x, y):
        self.x, self.y = x, y


def document(seed):
    return {
        "seed": seed,
        "text": f"thread {seed} \u00e9\n\"quoted\"",
        "numbers": [seed, -seed * 2**70, seed / 7, 1e300],
        "points": [Point(seed, i) for i in range(3)],
        "nested": [{"depth": d, "inner": [[d]] * 2} for d in range(4)],
        "fragment": dralix.Fragment(b'{"pre":"encoded"}'),
    }


def encode_point(value):
    # Re-enters the module: the replacement is itself produced by an encode-decode round trip.
    time.sleep(0)
    return dralix.loads(dralix.dumps({"x": value.x, "y": value.y}))


def decode_object(obj):
    # Re-enters the module from inside a decode: encode the finished object, decode it again with
    # a hook of its own, and check the copy before handing it back.
    time.sleep(0)
    copy = dralix.loadb(dralix.dumpb(obj), object_hook=lambda inner: inner)
    assert copy == obj
    return obj


class Sink:
    def __init__(self):
        self.text = None

    def write(self, text):
        time.sleep(0)
        assert dralix.loads(text) is not None  # the text is complete before write is called
        self.text = text


def one_thread(seed, expected, failures, start):
    start.wait()
    try:
        for round_ in range(ROUNDS):
            doc = document(seed)
            text = dralix.dumps(doc, object_hook=encode_point)
            assert text == expected[seed][0]
            assert dralix.dumpb(doc, object_hook=encode_point) == text.encode()
            sink = Sink()
            dralix.dump(doc, sink, object_hook=encode_point)
            assert sink.text == text
            decoded = dralix.loads(text, object_hook=decode_object)
            assert decoded == expected[seed][1]
            assert dralix.load(io.BytesIO(text.encode())) == decoded
            dralix.Fragment(text.encode(), depth_limit=10)
            with pytest.raises(ValueError, match="depth limit exceeded"):
                dralix.loadb(text.encode(), depth_limit=3 + round_ % 2)
    except BaseException as exc:  # reported by the main thread
        failures.append((seed, exc))


def test_threads_with_reentrant_hooks():
    expected = {}
    for seed in range(THREADS):
        text = dralix.dumps(document(seed), object_hook=encode_point)
        expected[seed] = (text, dralix.loads(text))
    failures = []
    start = threading.Barrier(THREADS)
    interval = sys.getswitchinterval()
    sys.setswitchinterval(1e-5)  # switch threads as often as the interpreter allows
    try:
        threads = [threading.Thread(target=one_thread, args=(seed, expected, failures, start))
                   for seed in range(THREADS)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
    finally:
        sys.setswitchinterval(interval)
    assert not failures, failures[0]


def test_hook_reenters_on_the_same_document():
    # A decode hook that decodes the whole document again from within, several levels deep.
    text = '{"a":{"b":{"c":{}}}}'
    depth = []

    def hook(obj):
        if len(depth) < 50:
            depth.append(1)
            assert dralix.loads(text, object_hook=hook) == {"a": {"b": {"c": {}}}}
        return obj

    assert dralix.loads(text, object_hook=hook) == {"a": {"b": {"c": {}}}}
    assert len(depth) == 50


def test_first_calls_race_in_a_fresh_interpreter():
    # The first dump and load create their interned method names; threads that get there
    # together must all succeed.
    script = (
        "import io, threading, dralix\n"
        "start = threading.Barrier(8); out = []\n"
        "def run():\n"
        "    start.wait()\n"
        "    f = io.StringIO(); dralix.dump([1, 'x'], f)\n"
        "    out.append(dralix.load(io.StringIO(f.getvalue())))\n"
        "threads = [threading.Thread(target=run) for _ in range(8)]\n"
        "[t.start() for t in threads]; [t.join() for t in threads]\n"
        "assert out == [[1, 'x']] * 8, out\n"
    )
    child = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120,
                           env=dict(os.environ))
    assert child.returncode == 0, child.stderr


def test_shared_containers_mutated_while_encoded():
    # In a process of its own, as a crash would be; with the GIL off when the interpreter can.
    env = {k: v for k, v in os.environ.items() if k != "PYTHON_GIL"}
    child = subprocess.run([sys.executable, "-X", "faulthandler", thread_stress.__file__, "3"],
                           capture_output=True, text=True, timeout=120, env=env)
    output = child.stdout + child.stderr
    assert child.returncode != 2, "the stress harness itself failed, which says nothing of the module:\n" + output
    assert child.returncode == 0, output
    assert " 0 wrong outputs or errors, 0 harness errors" in child.stdout, output


def not_json(call, value, options):
    return "[1,"


def broken_mutation(self, rng):
    raise ZeroDivisionError("a harness bug")


@pytest.mark.parametrize("patch, faults, harness_errors", [
    (("encode", not_json), 1, 0),  # the module's wrong output, while the mutator runs as usual
    (("Shared.mutate", broken_mutation), 0, 1),
])
def test_stress_harness_tells_its_own_errors_from_module_faults(monkeypatch, patch, faults, harness_errors):
    name, replacement = patch
    owner, _, attribute = name.rpartition(".")
    monkeypatch.setattr(getattr(thread_stress, owner) if owner else thread_stress, attribute, replacement)
    _, report = thread_stress.run(0.2, encoders=1, mutators=1, decoders=0)
    assert (len(report.faults), len(report.harness_errors)) == (faults, harness_errors)


@pytest.mark.skipif(not FREE_THREADED, reason="only a free-threaded interpreter can run without the GIL")
def test_import_leaves_the_gil_disabled():
    env = {k: v for k, v in os.environ.items() if k != "PYTHON_GIL"}
    child = subprocess.run([sys.executable, "-W", "error", "-c", "import sys, dralix; print(sys._is_gil_enabled())"],
                           capture_output=True, text=True, timeout=60, env=env)
    assert (child.returncode, child.stdout, child.stderr) == (0, "False\n", "")
