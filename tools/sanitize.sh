#!/usr/bin/env bash
# Runs the test suite against a build of dralix instrumented with AddressSanitizer and
# UndefinedBehaviorSanitizer.
#   tools/sanitize.sh PYTHON [pytest arguments...]
#   tools/sanitize.sh PYTHON --script SCRIPT [arguments...]   runs a script instead of pytest
# The interpreter itself is not instrumented, so the sanitizer runtimes are preloaded, and
# PYTHONMALLOC=malloc routes every object and PyMem allocation through the instrumented malloc,
# which lets ASan see use-after-free and overflows of Python objects and of the module's buffers.
# Leak detection stays off because the interpreter keeps its own objects alive until exit;
# tests/test_leaks.py covers leaks instead. Any UBSan finding aborts the run.
set -eu
cd "$(dirname "$0")/.."
py=$1
shift
cxx=${CXX:-c++}
flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-sanitize=vptr -fno-omit-frame-pointer"
venv=$(tools/build_variant.sh "$py" asan test "$flags" | tail -n 1)
asan=$("$cxx" -print-file-name=libasan.so)
ubsan=$("$cxx" -print-file-name=libubsan.so)
for lib in "$asan" "$ubsan"; do
  [ -e "$lib" ] || { echo "sanitizer runtime not found: $lib (install the compiler's libasan/libubsan)" >&2; exit 2; }
done
export LD_PRELOAD="$asan $ubsan"
export PYTHONMALLOC=malloc
export ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export DRALIX_SANITIZED=1
if [ "${1:-}" = --script ]; then
  shift
  exec "$venv/bin/python" "$@"
fi
# On PYTEST_JOBS cores (pytest-xdist's workers inherit the preloads and settings above).
exec tools/pytest_passes.sh "$venv/bin/python" "${PYTEST_JOBS:-1}" -p no:cacheprovider "$@"
