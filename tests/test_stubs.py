"""The shipped type stubs describe the built module exactly and type-check real uses."""

import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

pytest.importorskip("mypy")

# Packaging checks run compilers, pip and mypy as child processes, which would inherit the preloaded
# sanitizer runtimes of an instrumented run; they check no memory safety, so they sit that run out.
pytestmark = pytest.mark.skipif("DRALIX_SANITIZED" in os.environ, reason="packaging check, not run under sanitizers")

STUB = Path(__file__).resolve().parent.parent / "dralix-stubs" / "__init__.pyi"


@pytest.fixture(scope="module")
def mypy_env(tmp_path_factory):
    """Environment in which mypy sees the stub from this tree, whatever is installed."""
    root = tmp_path_factory.mktemp("stubs")
    shutil.copy(STUB, root / "dralix.pyi")
    env = dict(os.environ, MYPYPATH=str(root), MYPY_CACHE_DIR=str(root / "cache"))
    return root, env


def run(args, env, cwd):
    return subprocess.run([sys.executable, "-m", *args], env=env, cwd=cwd, capture_output=True, text=True)


def test_stubtest_matches_the_built_module(mypy_env):
    root, env = mypy_env
    result = run(["mypy.stubtest", "dralix"], env, root)
    assert result.returncode == 0, result.stdout + result.stderr


# Each line marked "# error" must be rejected by mypy, and every other line accepted.
USES = '''\
import functools
import io
from typing import Any
import dralix

def keep(d: dict[str, Any]) -> Any: return d
def pair(a: Any, b: Any) -> Any: return a
class Hooks:
    def method(self, value: Any) -> Any: return value
    @staticmethod
    def static(value: Any) -> Any: return value  # a plain function, which the module takes

text: str = dralix.dumps({"a": [1, 2.5, None]}, check_circular=False)
data: bytes = dralix.dumpb((1, "x"), object_hook=lambda value: str(value))
dralix.dump([1], io.StringIO())
dralix.dump(value=[], file=io.StringIO(), object_hook=None)
decoded = dralix.loads(data, object_hook=keep, depth_limit=10)
decoded = dralix.loadb("[1]", depth_limit=None)
decoded = dralix.load(io.BytesIO(b"1"))
decoded = dralix.load(io.StringIO("1"), object_hook=lambda d: d)
piece = dralix.Fragment(b"[1]", validate=False, depth_limit=4)
dralix.dumpb([piece, dralix.Fragment(bytes=b"2")])
version: str = dralix.__version__
wrong: bytes = dralix.dumps(1)  # error
dralix.dumps(1, indent=2)  # error
dralix.dumps(1, False)  # error
dralix.loads(bytearray(b"1"))  # error
dralix.loads(b"1", object_hook=1)  # error
dralix.dumps(1, object_hook=Hooks.static)
dralix.dumps(1, object_hook=str)  # error
dralix.loads(b"{}", object_hook=dict)  # error
dralix.dumpb(1, object_hook=Hooks)  # error
dralix.dumps(1, object_hook=functools.partial(pair, 1))  # error
dralix.loads(b"{}", object_hook=pair)  # error
dralix.dumps(1, object_hook=Hooks().method)  # mypy cannot tell a bound method from a def: refused at run time
dralix.load(b"1")  # error
dralix.dump(1, io.BytesIO())  # error
dralix.Fragment("1")  # error
dralix.Fragment(b"1", True)  # error
class Mine(dralix.Fragment): ...  # error
number: int = dralix.__version__  # error
'''


def test_stubs_accept_correct_uses_and_reject_wrong_ones(mypy_env):
    root, env = mypy_env
    (root / "uses.py").write_text(USES)
    result = run(["mypy", "--no-error-summary", "--hide-error-context", "uses.py"], env, root)
    flagged = {int(line.split(":")[1]) for line in result.stdout.splitlines() if ": error:" in line}
    expected = {n for n, line in enumerate(USES.splitlines(), 1) if line.endswith("# error")}
    assert flagged == expected, result.stdout + result.stderr
