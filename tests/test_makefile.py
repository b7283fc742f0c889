"""`make help` lists every target of the Makefile, one line each, from the Makefile's own comments."""

import os
import re
import shutil
import subprocess
from pathlib import Path

import pytest

REPO = Path(__file__).resolve().parent.parent

# make and the interpreters it starts would inherit the preloaded sanitizer runtimes of an
# instrumented run (make aborts under them); these check the build's tooling, not memory safety.
pytestmark = [
    pytest.mark.skipif(shutil.which("make") is None or not (REPO / "Makefile").exists(),
                       reason="needs make and the checkout's Makefile"),
    pytest.mark.skipif("DRALIX_SANITIZED" in os.environ, reason="build tooling check, not run under sanitizers"),
]


def test_make_help_lists_every_target_once_with_a_line():
    phony = re.search(r"^\.PHONY:(.*)$", (REPO / "Makefile").read_text(), re.MULTILINE).group(1).split()
    result = subprocess.run(["make", "-s", "--no-print-directory", "help"], cwd=REPO, capture_output=True, text=True,
                            check=True)
    listed = {}
    for line in result.stdout.splitlines():
        match = re.fullmatch(r"  make (\S+) +(\S.*)", line)
        assert match, line
        assert match.group(1) not in listed, line
        listed[match.group(1)] = match.group(2)
    assert sorted(listed) == sorted(phony)


def test_the_build_shows_its_progress_and_keeps_the_rest_in_a_log(tmp_path):
    log = tmp_path / "install.log"
    script = ("echo 'Collecting scikit-build-core'; echo '  [1/3] Building CXX object src/a.cpp.o'; "
              "echo 'src/a.cpp:1:2: warning: unused'; echo 'Successfully installed dralix'; exit 3")
    result = subprocess.run([str(REPO / "tools" / "build_progress.sh"), str(log), "sh", "-c", script],
                            capture_output=True, text=True)
    assert result.returncode == 3
    shown, _, tail = result.stdout.partition("=== the install failed (exit status 3)")
    assert shown.splitlines()[1:] == ["[1/3] Building CXX object src/a.cpp.o", "src/a.cpp:1:2: warning: unused"]
    assert "Successfully installed dralix" in tail  # a failure shows the end of the log
    assert log.read_text().splitlines()[0] == "Collecting scikit-build-core"
