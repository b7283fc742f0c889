# `make help` lists the targets, one line each: the "## " comment above each rule below.
# PYTHON=/path/to/python3.x selects the interpreter (3.12 or newer); by default the newest found
# that runs here with the GIL. `tools/pythons` lists them all. An interpreter of the Debian root
# (PYTHON=build/debian/usr/bin/python3.15) runs the same target inside that root.
# PORTABLE=1 gives test, pytest and native-test the portable build: no SIMD path, unsigned plain
# char; its own venv and build directories.
# PYTEST_JOBS=N: the Python suite's worker processes (pytest-xdist; by default the cores, at most 4).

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

# Under qemu the suite runs about ten times slower: a small part by default, for the aarch64 wheel
# (the packaging tests) and the module.
ARM64_PYTEST_ARGS ?= tests/test_wheel.py tests/test_module.py
# The CPythons of the arm64 root (tools/arm64_root.sh installs them).
ARM64_VERSIONS ?= 3.13 3.14 3.15
# Worker processes for the Python suite: the cores this process may use, at most 4.
PYTEST_JOBS ?= $(shell n=$$(nproc); echo $$(( n < 4 ? n : 4 )))

.PHONY: help test pytest native-test install portable-test fallback-test noavx512-test clang-test arm64-test bench wheel musl-wheel sanitize fuzz clean pythons cross workflow-lint release print-python

## this list: each target and what it does
help:
	@awk '/^## / { text = substr($$0, 4); next } /^[a-z0-9-]+:/ && text { sub(/:.*/, ""); printf "  make %-14s %s\n", $$0, text } { text = "" }' $(firstword $(MAKEFILE_LIST))

# The Debian root's interpreters cannot start outside it: every target that runs one is made
# again inside the root, where the checkout has the same path.
# The same holds for the arm64 root (tools/arm64_root.sh), whose programs run under qemu.
DEBIAN_ROOT := $(CURDIR)/build/debian
ARM64_ROOT := $(CURDIR)/build/arm64
IN_DEBIAN := $(patsubst $(DEBIAN_ROOT)/%,/%,$(filter $(DEBIAN_ROOT)/%,$(abspath $(PYTHON))))
IN_ARM64 := $(patsubst $(ARM64_ROOT)/%,/%,$(filter $(ARM64_ROOT)/%,$(abspath $(PYTHON))))
ifneq ($(IN_DEBIAN)$(IN_ARM64),)
test pytest native-test install portable-test fallback-test noavx512-test bench sanitize fuzz:
	tools/in_debian.sh $(if $(IN_ARM64),--root $(ARM64_ROOT)) make $@ PYTHON=$(IN_DEBIAN)$(IN_ARM64) \
	  PYTEST_JOBS=$(PYTEST_JOBS) $(if $(PORTABLE),PORTABLE=$(PORTABLE)) $(if $(FALLBACK),FALLBACK=$(FALLBACK)) \
	  $(if $(NOAVX512),NOAVX512=$(NOAVX512))
else

# A free-threaded build gets its own venv (3.14t beside 3.14).
PYVER := $(shell $(PYTHON) -c 'import sys, sysconfig; print("%d.%d%s" % (*sys.version_info[:2], "t" if sysconfig.get_config_var("Py_GIL_DISABLED") else ""))')
# Each build variant has a venv and CMake build directories of its own, so its objects never mix
# with the normal build's: PORTABLE=1, the scalar code paths with unsigned plain char (the
# DRALIX_PORTABLE option); FALLBACK=1, every fallback of the compiler layer (DRALIX_FORCE_FALLBACKS);
# NOAVX512=1, the roads of a processor without AVX-512 (DRALIX_NO_AVX512);
# CLANG=1, clang++ with libc++. They combine (PORTABLE=1 CLANG=1).
# Another machine (the arm64 root) gets its own venvs and native test builds too: the checkout's
# build/ is shared with this one.
MACHINE := $(shell uname -m)
VARIANT := $(if $(filter-out x86_64,$(MACHINE)),$(MACHINE)-)
ifeq ($(PORTABLE),1)
VARIANT := $(VARIANT)portable-
CMAKE_DEFINES += DRALIX_PORTABLE=ON
endif
ifeq ($(FALLBACK),1)
VARIANT := $(VARIANT)fallback-
CMAKE_DEFINES += DRALIX_FORCE_FALLBACKS=ON
endif
ifeq ($(NOAVX512),1)
VARIANT := $(VARIANT)noavx512-
CMAKE_DEFINES += DRALIX_NO_AVX512=ON
endif
# The compiler and its flags reach CMake (the module's build and the native tests') the way every
# build tool takes them, through CC, CXX, CXXFLAGS and LDFLAGS; tests/test_embedding.py compiles
# its host program with the same CXX and flags.
ifeq ($(CLANG),1)
VARIANT := $(VARIANT)clang-
export CC := clang
export CXX := clang++
export CXXFLAGS += -stdlib=libc++
export LDFLAGS += -stdlib=libc++
TOOLCHAIN := build/.clang-toolchain
endif
ifneq ($(VARIANT),$(if $(filter-out x86_64,$(MACHINE)),$(MACHINE)-))
BUILD_SETTINGS := $(foreach define,$(CMAKE_DEFINES),--config-settings=cmake.define.$(define)) \
  --config-settings=build-dir=build/cmake-$(VARIANT){wheel_tag}
NATIVE_DEFINES := $(addprefix -D,$(CMAKE_DEFINES))
endif
VENV ?= build/venv-$(VARIANT)$(PYVER)
VPY := $(VENV)/bin/python
PIP := $(VPY) -m pip --disable-pip-version-check -q
# -P: the checkout is not put on sys.path, so the tests import the installed package. The suite
# runs on PYTEST_JOBS cores (pytest-xdist), its `serial` tests in a pass of their own
# (tools/pytest_passes.sh); PYTEST_JOBS=1 gives one plain pytest run.
PYTEST := tools/pytest_passes.sh $(VPY) $(PYTEST_JOBS)

## build the module into a private venv (build/venv-X.Y), run the C++ tests and the Python suite (the slow tests deselected)
test: install native-test
	$(PYTEST) $(PYTEST_ARGS)

## only the Python tests; PYTEST_ARGS="tests/test_cli.py -x" for one file, PYTEST_ARGS="-m slow" for the slow ones
pytest: install
	$(PYTEST) $(PYTEST_ARGS)

$(VENV)/.ready: pyproject.toml $(TOOLCHAIN)
	$(PYTHON) -m venv $(VENV)
	$(PIP) install scikit-build-core cmake ninja
	touch $@

# Everything the installed package is made of. It is reinstalled only when one of these is newer
# than the last install, so a test run after editing tests alone starts at once; CMake's build
# directory persists (build/cmake-<wheel tag>), so after a C++ edit Ninja recompiles only the
# changed units. Directories are listed too, as adding or removing a file changes them.
BUILD_INPUTS := CMakeLists.txt pyproject.toml $(shell find src python dralix-stubs -name __pycache__ -prune -o -print)

# The build's progress is shown (Ninja's lines), pip's own output kept in a log.
$(VENV)/.installed: $(VENV)/.ready $(BUILD_INPUTS)
	@tools/build_progress.sh $(VENV)/install.log $(VPY) -m pip --disable-pip-version-check -v install \
	  --no-build-isolation $(BUILD_SETTINGS) '.[test]'
	touch $@

## build and install the module into the venv, nothing else
install: $(VENV)/.installed

## make test on the portable build (no SIMD path, unsigned plain char), in its own venv and build directories
portable-test:
	$(MAKE) test PORTABLE=1

## make test with every fallback of the compiler layer (no 128-bit type, builtins, inlining hints or weak symbol), as MSVC builds it
fallback-test:
	$(MAKE) test FALLBACK=1

## make test as on a processor without AVX-512 (the decoder's SSSE3 road, dumps' str made from copies of the strs)
noavx512-test:
	$(MAKE) test NOAVX512=1

## make test built by clang++ with libc++ (the compiler and C++ library of macOS); installs them when missing (root)
clang-test:
	$(MAKE) test CLANG=1

# clang, libc++ and libc++abi, installed when missing (needs root).
build/.clang-toolchain: tools/clang_toolchain.sh
	tools/clang_toolchain.sh
	@mkdir -p build && touch $@

# Native checks of the pure C++ pieces (byte scan, number formatting) that Python cannot observe.
# The build directory goes with the venv's CMake: the Debian root's toolchain is not the machine's.
NATIVE := build/native-$(VARIANT)$(PYVER)
## only the C++ tests of tests/native (ctest)
native-test: $(VENV)/.ready
	$(VENV)/bin/cmake -S tests/native -B $(NATIVE) -G Ninja -DCMAKE_MAKE_PROGRAM=$(abspath $(VENV))/bin/ninja -DCMAKE_BUILD_TYPE=Release $(NATIVE_DEFINES) >/dev/null
	$(VENV)/bin/cmake --build $(NATIVE)
	$(VENV)/bin/ctest --test-dir $(NATIVE) --output-on-failure

# Its own release build directory, so no instrumented objects from other builds can slip in. It
# replaces the module that `make test` installed, which the next `make test` therefore reinstalls.
# BENCH_ARGS=--quick gives a shorter run; BENCH_ARGS="--corpus DIR" times your own .json files.
## release build, timed against json and six other JSON libraries, then `dralix check` on large inputs; BENCH_ARGS=--quick for a short run
bench: $(VENV)/.ready
	rm -f $(VENV)/.installed
	env -u DRALIX_EXTRA_FLAGS tools/build_progress.sh $(VENV)/bench-install.log $(VPY) -m pip --disable-pip-version-check -v \
	  install --no-build-isolation --config-settings=cmake.build-type=Release --config-settings=build-dir=build/bench-cmake-{wheel_tag} .
	@# One at a time and as wheels only, each peer's pip output in its own build/bench-pip-PEER.log.
	@tools/bench_peers.sh $(VPY) build
	$(VPY) bench/run.py $(BENCH_ARGS)
	$(VPY) bench/checker.py $(if $(findstring --quick,$(BENCH_ARGS)),--quick)

FUZZ_TIME ?= 60

## the test suite against an ASan+UBSan build (its own venv and build directory)
sanitize:
	PYTEST_JOBS=$(PYTEST_JOBS) tools/sanitize.sh $(PYTHON) $(PYTEST_ARGS)

## coverage-guided fuzzing of the decoder, Fragment and re-encoding for FUZZ_TIME seconds (default 60)
fuzz:
	tools/fuzz.sh $(PYTHON) $(FUZZ_TIME) $(FUZZ_ARGS)

# The x86_64 module installed here gives the output the aarch64 one must match.
## build the aarch64 wheels (ARM64_VERSIONS) in an arm64 Debian root (build/arm64, needs root) and run ARM64_PYTEST_ARGS under qemu
arm64-test: install
	ARM64_VERSIONS='$(ARM64_VERSIONS)' tools/arm64_test.sh $(VPY) $(ARM64_PYTEST_ARGS)

endif

# WHEEL_PYTHONS: the interpreters to build wheels for, by default every Python 3.12+ found.
WHEEL_PYTHONS ?= $(shell tools/pythons | cut -d' ' -f2)

# MUSL_ARCHS: the machines of the musllinux wheels; "x86_64 aarch64" adds the aarch64 ones, built
# for CPythons cross-compiled for musl and tested (ARM64_PYTEST_ARGS) under qemu in the arm64 root.
MUSL_ARCHS ?= x86_64

## an sdist and one tested manylinux wheel per Python 3.12+ in dist/; ARM64=1 adds the aarch64 wheels, MUSL=1 the musllinux ones
wheel:
	ARM64_PYTEST_ARGS='$(ARM64_PYTEST_ARGS)' MUSL='$(MUSL)' MUSL_VERSIONS='$(MUSL_VERSIONS)' MUSL_ARCHS='$(MUSL_ARCHS)' PYTEST_JOBS=$(PYTEST_JOBS) \
	  tools/wheel.sh $(WHEEL_PYTHONS) $(if $(ARM64),$(addprefix $(ARM64_ROOT)/usr/bin/python,$(ARM64_VERSIONS)))

# MUSL_VERSIONS="3.13": the musl CPythons to build wheels for, by default every one whose source
# Debian's mirror serves. This machine's $(PYTHON) makes the sdist and runs the packaging tools.
## the sdist and the musllinux wheels alone (MUSL_ARCHS="x86_64 aarch64" for both machines), each tested installed (make wheel MUSL=only)
musl-wheel:
	ARM64_PYTEST_ARGS='$(ARM64_PYTEST_ARGS)' MUSL=only MUSL_VERSIONS='$(MUSL_VERSIONS)' MUSL_ARCHS='$(MUSL_ARCHS)' PYTEST_JOBS=$(PYTEST_JOBS) \
	  tools/wheel.sh $(PYTHON)

## add the free-threaded 3.14t (from ../shared) and a Debian root with 3.14 and 3.15 (needs root)
pythons:
	tools/free_threaded.sh
	tools/debian_root.sh

# What CI leaves out for time (docs/development.md gives its time from a fresh clone). The macOS
# and Windows wheels come from the release workflow (.github/workflows/release.yml).
## what CI leaves out: every Linux wheel from one sdist (ARM64=1 MUSL=1, musl on both machines), each tested installed, then the slow tests
release:
	$(MAKE) wheel ARM64=1 MUSL=1 MUSL_ARCHS="x86_64 aarch64" WHEEL_PYTEST_ARGS=
	$(MAKE) pytest PYTEST_ARGS="-m slow"

## the macOS (arm64, x86_64) and Windows (x64) modules compiled and linked with zig; CROSS_TARGETS="x86_64-windows" for one
cross:
	tools/cross.sh $(CROSS_TARGETS)

## the release workflow's schema and audits (check-jsonschema, zizmor) and cibuildwheel's build identifiers
workflow-lint:
	tools/workflow_lint.sh $(PYTHON)

## the interpreter the targets use when not given PYTHON=
print-python:
	@echo $(PYTHON)

## remove build/ and dist/
clean:
	rm -rf build dist
