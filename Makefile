# make test      build the module into a private virtual environment, run the C++ and the Python tests
# make pytest    only the Python tests; PYTEST_ARGS="tests/test_cli.py -x" for one file
# make portable-test   the same as make test on the portable build: no SIMD path, unsigned plain
#                char (PORTABLE=1 does the same to test, pytest and native-test); its own venv and
#                build directories
# make bench     build it in release mode and compare it with the JSON libraries users pick instead
# make wheel     an sdist and one manylinux wheel per Python 3.12+ in dist/, each tested in a fresh venv;
#                ARM64=1 adds the manylinux_2_17_aarch64 wheel for 3.14, made and tested in build/arm64
# make sanitize  the test suite against an ASan+UBSan build (its own venv and build dir)
# make fuzz      coverage-guided fuzzing of the decoder, Fragment and re-encoding for FUZZ_TIME seconds
# make arm64-test  builds the aarch64 wheel in an arm64 Debian root (build/arm64, made by
#                tools/arm64_root.sh, needs root), installs it there and runs ARM64_PYTEST_ARGS
#                against it under qemu
# make cross     the macOS (arm64, x86_64) and Windows (x64) modules compiled and linked with zig
# make workflow-lint  the release workflow's schema and audits, cibuildwheel's build identifiers
# make release   what CI leaves out: the whole suite against every wheel, the aarch64 wheel, the
#                slow tests
# make pythons   adds the interpreters the machine lacks: the free-threaded 3.14t from ../shared and
#                a Debian unstable root in build/debian with 3.14 and 3.15 (needs root)
# PYTEST_JOBS=N  the Python suite's worker processes (pytest-xdist; by default the cores, at most 4)
# PYTHON=/path/to/python3.x selects the interpreter (3.12 or newer); by default the newest found
# that runs here with the GIL. `tools/pythons` lists them all. An interpreter of the Debian root
# (PYTHON=build/debian/usr/bin/python3.15) runs the same target inside that root.

# Looked up once (tools/pythons starts every interpreter it finds), not at each use.
ifeq ($(origin PYTHON),undefined)
PYTHON := $(shell tools/pythons | awk '$$1 !~ /t$$/ && $$2 !~ /\/build\/debian\// {print $$2}' | head -n 1)
ifeq ($(strip $(PYTHON)),)
PYTHON := $(shell tools/pythons | head -n 1 | cut -d' ' -f2)
endif
endif
ifeq ($(strip $(PYTHON)),)
$(error no Python 3.12 or newer found; set PYTHON=/path/to/python3.12)
endif

# Worker processes for the Python suite: the cores this process may use, at most 4.
PYTEST_JOBS ?= $(shell n=$$(nproc); echo $$(( n < 4 ? n : 4 )))

# Under qemu the suite runs about ten times slower: a small part by default, for the aarch64 wheel
# (the packaging tests) and the module.
ARM64_PYTEST_ARGS ?= tests/test_wheel.py tests/test_module.py

.PHONY: test pytest native-test install portable-test arm64-test bench wheel sanitize fuzz clean pythons cross workflow-lint release print-python

# The Debian root's interpreters cannot start outside it: every target that runs one is made
# again inside the root, where the checkout has the same path.
# The same holds for the arm64 root (tools/arm64_root.sh), whose programs run under qemu.
DEBIAN_ROOT := $(CURDIR)/build/debian
ARM64_ROOT := $(CURDIR)/build/arm64
IN_DEBIAN := $(patsubst $(DEBIAN_ROOT)/%,/%,$(filter $(DEBIAN_ROOT)/%,$(abspath $(PYTHON))))
IN_ARM64 := $(patsubst $(ARM64_ROOT)/%,/%,$(filter $(ARM64_ROOT)/%,$(abspath $(PYTHON))))
ifneq ($(IN_DEBIAN)$(IN_ARM64),)
test pytest native-test install portable-test bench sanitize fuzz:
	tools/in_debian.sh $(if $(IN_ARM64),--root $(ARM64_ROOT)) make $@ PYTHON=$(IN_DEBIAN)$(IN_ARM64) PYTEST_JOBS=$(PYTEST_JOBS) $(if $(PORTABLE),PORTABLE=$(PORTABLE))
else

# A free-threaded build gets its own venv (3.14t beside 3.14).
PYVER := $(shell $(PYTHON) -c 'import sys, sysconfig; print("%d.%d%s" % (*sys.version_info[:2], "t" if sysconfig.get_config_var("Py_GIL_DISABLED") else ""))')
# PORTABLE=1: the scalar code paths with unsigned plain char (the DRALIX_PORTABLE option), in a
# venv and CMake build directories of its own, so its objects never mix with the normal build's.
# Another machine (the arm64 root) gets its own venvs and native test builds too: the checkout's
# build/ is shared with this one.
MACHINE := $(shell uname -m)
VARIANT := $(if $(filter-out x86_64,$(MACHINE)),$(MACHINE)-)
ifeq ($(PORTABLE),1)
VARIANT := $(VARIANT)portable-
BUILD_SETTINGS := --config-settings=cmake.define.DRALIX_PORTABLE=ON --config-settings=build-dir=build/cmake-portable-{wheel_tag}
NATIVE_DEFINES := -DDRALIX_PORTABLE=ON
endif
VENV ?= build/venv-$(VARIANT)$(PYVER)
VPY := $(VENV)/bin/python
PIP := $(VPY) -m pip --disable-pip-version-check -q
# -P: the checkout is not put on sys.path, so the tests import the installed package. The suite
# runs on PYTEST_JOBS cores (pytest-xdist), its `serial` tests in a pass of their own
# (tools/pytest_passes.sh); PYTEST_JOBS=1 gives one plain pytest run.
PYTEST := tools/pytest_passes.sh $(VPY) $(PYTEST_JOBS)

test: install native-test
	$(PYTEST) $(PYTEST_ARGS)

pytest: install
	$(PYTEST) $(PYTEST_ARGS)

$(VENV)/.ready: pyproject.toml
	$(PYTHON) -m venv $(VENV)
	$(PIP) install scikit-build-core cmake ninja
	touch $@

# Everything the installed package is made of. It is reinstalled only when one of these is newer
# than the last install, so a test run after editing tests alone starts at once; CMake's build
# directory persists (build/cmake-<wheel tag>), so after a C++ edit Ninja recompiles only the
# changed units. Directories are listed too, as adding or removing a file changes them.
BUILD_INPUTS := CMakeLists.txt pyproject.toml $(shell find src python dralix-stubs -name __pycache__ -prune -o -print)

$(VENV)/.installed: $(VENV)/.ready $(BUILD_INPUTS)
	$(PIP) install --no-build-isolation $(BUILD_SETTINGS) '.[test]'
	touch $@

install: $(VENV)/.installed

portable-test:
	$(MAKE) test PORTABLE=1

# Native checks of the pure C++ pieces (byte scan, number formatting) that Python cannot observe.
# The build directory goes with the venv's CMake: the Debian root's toolchain is not the machine's.
NATIVE := build/native-$(VARIANT)$(PYVER)
native-test: $(VENV)/.ready
	$(VENV)/bin/cmake -S tests/native -B $(NATIVE) -G Ninja -DCMAKE_MAKE_PROGRAM=$(abspath $(VENV))/bin/ninja -DCMAKE_BUILD_TYPE=Release $(NATIVE_DEFINES) >/dev/null
	$(VENV)/bin/cmake --build $(NATIVE)
	$(VENV)/bin/ctest --test-dir $(NATIVE) --output-on-failure

# Its own release build directory, so no instrumented objects from other builds can slip in. It
# replaces the module that `make test` installed, which the next `make test` therefore reinstalls.
# BENCH_ARGS=--quick gives a shorter run; BENCH_ARGS="--corpus DIR" times your own .json files.
bench: $(VENV)/.ready
	rm -f $(VENV)/.installed
	env -u DRALIX_EXTRA_FLAGS $(PIP) install --no-build-isolation \
	  --config-settings=cmake.build-type=Release --config-settings=build-dir=build/bench-cmake-{wheel_tag} .
	@# One at a time and as wheels only: a peer with no wheel yet for a new or free-threaded
	@# interpreter is left out of the tables (they say so), not the whole run, and no peer is
	@# compiled from source for half an hour.
	@for dep in $$($(VPY) -c 'import tomllib; print(*tomllib.load(open("pyproject.toml", "rb"))["project"]["optional-dependencies"]["bench"])'); do \
	  $(PIP) install --only-binary=:all: "$$dep" >build/bench-pip.log 2>&1 || echo "=== $$dep has no wheel for Python $(PYVER); the benchmark runs without it"; \
	done
	$(VPY) bench/run.py $(BENCH_ARGS)

FUZZ_TIME ?= 60

sanitize:
	PYTEST_JOBS=$(PYTEST_JOBS) tools/sanitize.sh $(PYTHON) $(PYTEST_ARGS)

fuzz:
	tools/fuzz.sh $(PYTHON) $(FUZZ_TIME) $(FUZZ_ARGS)

# The x86_64 module installed here gives the output the aarch64 one must match.
arm64-test: install
	tools/arm64_test.sh $(VPY) $(ARM64_PYTEST_ARGS)

endif

# WHEEL_PYTHONS: the interpreters to build wheels for, by default every Python 3.12+ found.
WHEEL_PYTHONS ?= $(shell tools/pythons | cut -d' ' -f2)

wheel:
	ARM64_PYTEST_ARGS='$(ARM64_PYTEST_ARGS)' PYTEST_JOBS=$(PYTEST_JOBS) tools/wheel.sh $(WHEEL_PYTHONS) $(if $(ARM64),$(ARM64_ROOT)/usr/bin/python3.14)

pythons:
	tools/free_threaded.sh
	tools/debian_root.sh

# What CI leaves out for time (docs/development.md gives its time from a fresh clone): every wheel
# `make wheel` builds, each tested with the whole suite, the aarch64 wheel too (ARM64=1, tested
# with ARM64_PYTEST_ARGS under qemu), and the `slow` tests on the default interpreter. The macOS
# and Windows wheels come from the release workflow (.github/workflows/release.yml).
release:
	$(MAKE) wheel ARM64=1 WHEEL_PYTEST_ARGS=
	$(MAKE) pytest PYTEST_ARGS="-m slow"

# The interpreter the targets use when not given PYTHON=.
print-python:
	@echo $(PYTHON)

# The macOS and Windows modules compiled and linked here with zig, each against its own
# interpreter configuration (tools/cross.sh); CROSS_TARGETS="x86_64-windows" for one.
cross:
	tools/cross.sh $(CROSS_TARGETS)

# The release workflow: its schema, zizmor's audits and cibuildwheel's build identifiers.
workflow-lint:
	tools/workflow_lint.sh $(PYTHON)

clean:
	rm -rf build dist
