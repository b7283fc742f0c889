"""The installed distribution: what a wheel puts in site-packages is what the tests import, it carries
its version, its command and its type stubs, and type checkers find them.

`make test` installs the package with pip like a user would; `make wheel` runs the same tests
against each published wheel in a fresh virtual environment.
"""

import importlib.metadata
import os
import re
import subprocess
import sys
import sysconfig
from pathlib import Path

import pytest

import dralix
import dralix_cli

# Packaging checks run mypy as a child process, which would inherit the preloaded sanitizer
# runtimes of an instrumented run; they check no memory safety, so they sit that run out.
pytestmark = pytest.mark.skipif("DRALIX_SANITIZED" in os.environ, reason="packaging check, not run under sanitizers")


def test_tests_import_the_installed_module_and_command():
    # A copy in the checkout (an in-place build, a stray .so) would make the suite test
    # something no user gets.
    installed = {Path(sysconfig.get_path(kind)).resolve() for kind in ("platlib", "purelib")}
    for module in (dralix, dralix_cli):
        path = Path(module.__file__).resolve()
        assert any(root in path.parents for root in installed), path


def test_distribution_holds_module_command_and_stubs():
    distribution = importlib.metadata.distribution("dralix")
    files = {str(f) for f in distribution.files}
    assert "dralix-stubs/__init__.pyi" in files
    assert "dralix_cli/__init__.py" in files
    assert [f for f in files if re.fullmatch(r"dralix\.cpython-\d+.*\.so", f)], sorted(files)
    (script,) = [e for e in distribution.entry_points if e.group == "console_scripts"]
    assert (script.name, script.value) == ("dralix", "dralix_cli:main")


def test_version_is_the_distribution_version():
    assert dralix.__version__ == importlib.metadata.version("dralix")
    assert "__version__" not in dralix.__all__


def test_installed_stubs_are_found_by_type_checkers(tmp_path):
    pytest.importorskip("mypy")
    (tmp_path / "use.py").write_text(
        "import dralix\nreveal_type(dralix.dumpb(1))\nreveal_type(dralix.Fragment)\nreveal_type(dralix.__version__)\n"
    )
    env = dict(os.environ, MYPY_CACHE_DIR=str(tmp_path / "cache"))
    env.pop("MYPYPATH", None)
    result = subprocess.run([sys.executable, "-m", "mypy", "--python-executable", sys.executable, "use.py"],
                            cwd=tmp_path, env=env, capture_output=True, text=True)
    out = result.stdout
    assert result.returncode == 0, out + result.stderr
    assert re.search(r'use.py:2: note: Revealed type is "(builtins\.)?bytes"', out), out
    assert re.search(r"use.py:3: note: Revealed type is .*-> dralix.Fragment", out), out
    assert re.search(r'use.py:4: note: Revealed type is "(builtins\.)?str"', out), out


def test_distribution_carries_the_licence():
    distribution = importlib.metadata.distribution("dralix")
    metadata = distribution.metadata
    assert metadata["License-Expression"] == "MIT"
    assert metadata.get_all("License-File") == ["LICENSE"]
    # The licence expression replaces the licence classifiers; the index refuses both together.
    assert not [c for c in metadata.get_all("Classifier") if c.startswith("License ::")]
    (licence,) = [f for f in distribution.files if f.name == "LICENSE"]
    assert licence.read_text().startswith("MIT License\n")


def test_index_description_has_no_link_that_breaks_there():
    # The package index shows the description outside the repository: a relative link or image
    # would point nowhere.
    metadata = importlib.metadata.metadata("dralix")
    description = metadata["Description"] or metadata.get_payload()
    assert "dralix.loads" in description
    targets = (re.findall(r"\]\(([^)\s]*)", description) + re.findall(r"(?m)^ {0,3}\[[^]]+\]:\s*(\S+)", description)
               + re.findall(r"""(?:src|href)=["']([^"']*)""", description))
    assert [t for t in targets if not re.match(r"https?://", t)] == []
