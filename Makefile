# make test   build the module into a private virtual environment and run every test
# make bench  build it in release mode and compare it with the JSON libraries users pick instead
# PYTHON=/path/to/python3.x selects the interpreter (3.12 or newer); by default the newest found.

PYTHON ?= $(shell tools/pythons | head -n 1 | cut -d' ' -f2)
ifeq ($(strip $(PYTHON)),)
$(error no Python 3.12 or newer found; set PYTHON=/path/to/python3.12)
endif
PYVER := $(shell $(PYTHON) -c 'import sys; print("%d.%d" % sys.version_info[:2])')
VENV ?= build/venv-$(PYVER)
VPY := $(VENV)/bin/python
PIP := $(VPY) -m pip --disable-pip-version-check -q

.PHONY: test pytest native-test install bench clean

test: install native-test
	$(VPY) -m pytest -q $(PYTEST_ARGS)

pytest: install
	$(VPY) -m pytest -q $(PYTEST_ARGS)

$(VENV)/.ready: pyproject.toml
	$(PYTHON) -m venv $(VENV)
	$(PIP) install scikit-build-core cmake ninja
	touch $@

install: $(VENV)/.ready
	$(PIP) install --no-build-isolation '.[test]'

# Native checks of the pure C++ pieces (byte scan, number formatting) that Python cannot observe.
native-test: $(VENV)/.ready
	$(VENV)/bin/cmake -S tests/native -B build/native -G Ninja -DCMAKE_MAKE_PROGRAM=$(abspath $(VENV))/bin/ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
	$(VENV)/bin/cmake --build build/native
	$(VENV)/bin/ctest --test-dir build/native --output-on-failure

bench: $(VENV)/.ready
	$(PIP) install --no-build-isolation '.[bench]'
	$(VPY) bench/run.py $(BENCH_ARGS)

clean:
	rm -rf build

# make sanitize  run the test suite against an ASan+UBSan build (its own venv and build dir)
# make fuzz      coverage-guided fuzzing of the decoder, Fragment and re-encoding for FUZZ_TIME seconds
.PHONY: sanitize fuzz
FUZZ_TIME ?= 60

sanitize:
	tools/sanitize.sh $(PYTHON) $(PYTEST_ARGS)

fuzz:
	tools/fuzz.sh $(PYTHON) $(FUZZ_TIME) $(FUZZ_ARGS)
