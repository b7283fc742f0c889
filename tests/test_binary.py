"""The shared object itself: what it exports and what it needs at run time."""
import shutil
import subprocess

import pytest

import dralix

readelf = shutil.which("readelf")
pytestmark = pytest.mark.skipif(readelf is None, reason="needs binutils' readelf")


def elf(*flags):
    return subprocess.run([readelf, *flags, dralix.__file__], check=True, capture_output=True,
                          text=True).stdout


def test_only_the_init_function_is_exported():
    defined = [line.split()[-1] for line in elf("--dyn-syms", "-W").splitlines()
               if " GLOBAL " in line and " UND " not in line]
    assert defined == ["PyInit_dralix"]


def test_needs_nothing_but_the_c_library():
    # No C++ runtime: the module must load wherever the interpreter does.
    needed = [line.split("[")[1].rstrip("]") for line in elf("-d").splitlines() if "(NEEDED)" in line]
    assert all(not name.startswith(("libstdc++", "libgcc_s", "libc++", "libunwind")) for name in needed), needed
