"""`pip wheel .` gives a wheel that installs into a fresh virtual environment, imports and types.

Building the wheel compiles the whole module in an isolated build, so it happens once per test
session, in a temporary directory; pip's own cache keeps the build requirements between sessions.
"""

import os
import re
import subprocess
import sys
import venv
import zipfile
from pathlib import Path

import pytest

REPO = Path(__file__).resolve().parent.parent

# Packaging checks run compilers, pip and mypy as child processes, which would inherit the preloaded
# sanitizer runtimes of an instrumented run; they check no memory safety, so they sit that run out.
pytestmark = pytest.mark.skipif("DRALIX_SANITIZED" in os.environ, reason="packaging check, not run under sanitizers")


def run(args, **kwargs):
    result = subprocess.run(args, capture_output=True, text=True, **kwargs)
    assert result.returncode == 0, f"{args}\n{result.stdout}\n{result.stderr}"
    return result.stdout


@pytest.fixture(scope="session")
def wheel(tmp_path_factory):
    out = tmp_path_factory.mktemp("wheel")
    env = {k: v for k, v in os.environ.items() if k != "DRALIX_EXTRA_FLAGS"}
    run([sys.executable, "-m", "pip", "--disable-pip-version-check", "wheel", str(REPO), "--no-deps",
         "-w", str(out / "dist"), f"--config-settings=build-dir={out / 'cmake'}"], env=env)
    (built,) = (out / "dist").glob("dralix-*.whl")
    return built


@pytest.fixture(scope="session")
def fresh_env(wheel, tmp_path_factory):
    """A new virtual environment holding nothing but the wheel; returns its interpreter."""
    home = tmp_path_factory.mktemp("venv")
    venv.create(home, with_pip=False)
    python = home / "bin" / "python"
    run([sys.executable, "-m", "pip", "--disable-pip-version-check", "--python", str(python), "install",
         "--no-deps", "--no-index", str(wheel)])
    return python


def test_wheel_holds_the_module_and_its_stubs(wheel):
    names = zipfile.ZipFile(wheel).namelist()
    assert "dralix-stubs/__init__.pyi" in names
    assert [n for n in names if n.startswith("dralix.") and n.endswith(".so")], names


def test_installed_wheel_imports_outside_the_tree(fresh_env, tmp_path):
    code = ("import dralix, pathlib; "
            "assert pathlib.Path(dralix.__file__).parent.name == 'site-packages', dralix.__file__; "
            "print(dralix.dumps(None), dralix.__all__)")
    out = run([str(fresh_env), "-I", "-c", code], cwd=tmp_path)
    assert out.startswith("null ")


def test_installed_stubs_are_found_by_type_checkers(fresh_env, tmp_path):
    pytest.importorskip("mypy")
    (tmp_path / "use.py").write_text("import dralix\nreveal_type(dralix.dumpb(1))\nreveal_type(dralix.Fragment)\n")
    env = dict(os.environ, MYPY_CACHE_DIR=str(tmp_path / "cache"))
    env.pop("MYPYPATH", None)
    out = run([sys.executable, "-m", "mypy", "--python-executable", str(fresh_env), "use.py"], cwd=tmp_path, env=env)
    assert re.search(r'use.py:2: note: Revealed type is "(builtins\.)?bytes"', out), out
    assert re.search(r"use.py:3: note: Revealed type is .*-> dralix.Fragment", out), out
