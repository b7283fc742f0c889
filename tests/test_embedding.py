"""An application that embeds the interpreter, finalises it and starts it again in one process.

The program in tests/embedding/ is compiled against the interpreter's embedding library and run
with the installed module on its path: every runtime gets a working module of its own, and a
sub-interpreter is still refused in each.
"""

import os
import shlex
import shutil
import subprocess
import sys
import sysconfig
from pathlib import Path

import pytest

import dralix

SOURCE = Path(__file__).parent / "embedding" / "reinitialise.cpp"
RUNTIMES = 3


def host_compiler():
    """The C++ compiler and its flags as the module's build took them: CXX, CXXFLAGS and LDFLAGS
    (what the Makefile sets for a clang build, and what CMake reads), else g++."""
    compiler = shlex.split(os.environ.get("CXX") or "g++")
    flags = shlex.split(os.environ.get("CXXFLAGS", "")) + shlex.split(os.environ.get("LDFLAGS", ""))
    return compiler + flags


def embedding_flags():
    """Compiler and linker flags for a program that embeds this interpreter, or a reason why not."""
    if shutil.which(host_compiler()[0]) is None:
        return None, f"no {host_compiler()[0]} to build the embedding program"
    include = sysconfig.get_path("include")
    if not include or not os.path.exists(os.path.join(include, "Python.h")):
        return None, "the interpreter's headers are not installed"
    libdir = sysconfig.get_config_var("LIBDIR")
    library = sysconfig.get_config_var("LDLIBRARY") or ""
    if not sysconfig.get_config_var("Py_ENABLE_SHARED") or not os.path.exists(os.path.join(libdir or "", library)):
        return None, "the interpreter has no shared embedding library"
    name = "python" + sysconfig.get_config_var("LDVERSION")
    extra = (sysconfig.get_config_var("LIBS") or "").split() + (sysconfig.get_config_var("SYSLIBS") or "").split()
    return ["-isystem", include, "-L" + libdir, "-l" + name, "-Wl,-rpath," + libdir, *extra], None


def test_each_runtime_gets_a_working_module(tmp_path):
    flags, reason = embedding_flags()
    if flags is None:
        pytest.skip(reason)
    program = tmp_path / "reinitialise"
    # The compiler runs without the sanitizer runtimes that a sanitized test run preloads.
    compiler_env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    command = [*host_compiler(), "-std=c++20", "-Wall", "-Wextra", "-Werror", "-o", str(program), str(SOURCE), *flags]
    built = subprocess.run(command, capture_output=True, text=True, env=compiler_env, timeout=120)
    assert built.returncode == 0, built.stderr
    done = subprocess.run([str(program), os.path.dirname(dralix.__file__)], capture_output=True, text=True,
                          timeout=120)
    assert done.returncode == 0, f"exit {done.returncode}\n{done.stdout}\n{done.stderr}"
    lines = done.stdout.splitlines()
    cycles = [line for line in lines if line.startswith("cycle ")]
    assert [line.split()[:3] for line in cycles] == [["cycle", str(n), "ok"] for n in range(1, RUNTIMES + 1)]
    assert lines.count("sub-interpreter refused") == RUNTIMES, done.stdout
    assert lines[-1] == "done"
