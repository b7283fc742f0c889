"""The module object: public names, docstrings and signatures, one module per process, one
interpreter."""

import inspect
import subprocess
import sys
import textwrap

import pytest

import dralix
from interpreter import FREE_THREADED

FUNCTIONS = ["loads", "load", "loadb", "dumps", "dumpb", "dump"]

SIGNATURES = {
    "loads": "(json, *, object_hook=None, depth_limit=None)",
    "load": "(file, *, object_hook=None, depth_limit=None)",
    "loadb": "(json, *, object_hook=None, depth_limit=None)",
    "dumps": "(value, *, object_hook=None, check_circular=True)",
    "dumpb": "(value, *, object_hook=None, check_circular=True)",
    "dump": "(value, file, *, object_hook=None, check_circular=True)",
    "Fragment": "(bytes, *, validate=True, depth_limit=None)",
}


def run_python(code):
    """Runs `code` in a fresh interpreter; returns its stdout, failing the test on a bad exit."""
    done = subprocess.run(
        [sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True, timeout=60
    )
    assert done.returncode == 0, done.stderr
    return done.stdout


def test_public_names_in_registration_order():
    assert dralix.__all__ == FUNCTIONS + ["Fragment"]
    assert sorted(n for n in dir(dralix) if not n.startswith("_")) == sorted(dralix.__all__)


def test_module_docstring_is_empty_str():
    assert dralix.__doc__ == ""


@pytest.mark.parametrize("name", FUNCTIONS)
def test_functions_are_bound_to_the_module(name):
    function = getattr(dralix, name)
    assert function.__module__ == "dralix"
    assert function.__self__ is dralix
    assert function.__name__ == name


@pytest.mark.parametrize("name", list(SIGNATURES))
def test_signature(name):
    assert str(inspect.signature(getattr(dralix, name))) == SIGNATURES[name]


@pytest.mark.parametrize(
    "name, opening",
    [
        ("loads", "Deserialize a JSON-encoded value.\n"),
        ("loadb", "Deserialize a JSON-encoded value.\n"),
        ("load", "Deserialize a JSON-encoded value from a file-like object.\n"),
        ("dumps", "Serialize a value to a JSON str.\n"),
        ("dumpb", "Serialize a value to JSON, returned as UTF-8 encoded bytes.\n"),
        ("dump", "Serialize a value as JSON to a file-like object.\n"),
        ("Fragment", "Create a JSON fragment from a bytes value"),
    ],
)
def test_docstring_is_prose_without_signature(name, opening):
    doc = getattr(dralix, name).__doc__
    assert doc.startswith(opening)
    assert "--" not in doc.splitlines()


@pytest.mark.parametrize("name", ["dumps", "dumpb", "dump"])
def test_encoder_docstrings_describe_the_options(name):
    doc = getattr(dralix, name).__doc__
    for word in ["object_hook", "a function (def or lambda)", "check_circular", "Fragment", "NaN", "65 536"]:
        assert word in doc


@pytest.mark.parametrize("name", ["loads", "loadb", "load"])
def test_decoder_docstrings_describe_the_options(name):
    doc = getattr(dralix, name).__doc__
    for word in ["object_hook", "a function (def or lambda)", "depth_limit", "denial-of-service"]:
        assert word in doc
    assert ("bytes is more efficient" in doc) == (name != "load")


def test_reimport_returns_the_same_module():
    first = sys.modules.pop("dralix")
    try:
        import dralix as again

        assert again is first
        assert again.dumps is first.dumps
    finally:
        sys.modules["dralix"] = first


def test_second_interpreter_is_refused_and_first_keeps_working(tmp_path):
    # run_in_subinterp makes a legacy-config sub-interpreter: an isolated one would refuse the
    # single-phase module before the module itself is asked.
    pytest.importorskip("_testcapi")
    report = tmp_path / "report"
    inner = textwrap.dedent(
        f"""
        try:
            import dralix
        except ImportError as e:
            outcome = "ImportError: " + str(e)
        else:
            outcome = "imported"
        open({str(report)!r}, "w").write(outcome)
        """
    )
    out = run_python(
        f"""
        import _testcapi, dralix
        assert _testcapi.run_in_subinterp({inner!r}) == 0
        print(dralix.dumps(None), dralix.Fragment(b"1", validate=False) is not None)
        """
    )
    assert out.split() == ["null", "True"]
    outcome = report.read_text()
    if FREE_THREADED:
        # There the interpreter refuses every single-phase module in a sub-interpreter before
        # the module is asked.
        assert outcome == "ImportError: module dralix does not support loading in subinterpreters"
    else:
        assert outcome.startswith("ImportError: ") and "sub-interpreters" in outcome


def test_first_uses_of_each_interned_name_from_concurrent_threads():
    # Each first use creates an interned name while other threads may be creating the same one
    # (the waiting thread lets go of the interpreter lock): every call must finish with its own
    # result, run in a fresh process so the names really are created here.
    out = run_python(
        """
        import io, sys, threading, dralix
        sys.setswitchinterval(1e-6)
        NumpyBool = type("bool_", (), {"__module__": "numpy", "__bool__": lambda self: True})

        class Source:
            def read(self):
                return "1"

        def dump():
            f = io.StringIO()
            dralix.dump(None, f)
            return f.getvalue()

        def note():
            try:
                dralix.loads("[")
            except ValueError as e:
                return e.__notes__[0]

        work = {
            "dump": dump,
            "load": lambda: dralix.load(Source()),
            "bool": lambda: dralix.dumps(None, check_circular=NumpyBool()),
            "note": note,
        }
        start = threading.Barrier(2 * len(work))
        results = []

        def run(name):
            start.wait()
            results.append((name, work[name]()))

        threads = [threading.Thread(target=run, args=(name,)) for name in work for _ in range(2)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        print(sorted(results))
        """
    )
    assert eval(out) == sorted(
        2 * [("dump", "null"), ("load", 1), ("bool", "null"), ("note", "at input location 1")]
    )
