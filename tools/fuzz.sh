#!/usr/bin/env bash
# Fuzzes dralix for a bounded time with atheris (libFuzzer), seeded with the generated corpus.
#   tools/fuzz.sh PYTHON SECONDS [libFuzzer options...]
# The module is built with GCC's comparison tracing (GCC has no edge tracing that libFuzzer still
# reads); the callbacks come from the libFuzzer runtime that atheris ships for native extensions,
# preloaded so that it is in the global symbol scope before dralix loads. With value profiling the
# search is guided by the operands of the C++ code's comparisons as well as by the harness's
# Python branches.
# The fuzzer cannot load the sanitizer build, so afterwards the whole corpus it grew is replayed
# through the same oracles against the ASan+UBSan build (tools/sanitize.sh).
# Findings are written as build/fuzz/crash-*; each belongs in tests/test_fuzz_regressions.py.
set -eu
cd "$(dirname "$0")/.."
py=$1 seconds=$2
shift 2
venv=$(tools/build_variant.sh "$py" fuzz fuzz,test "-fsanitize-coverage=trace-cmp" | tail -n 1)
mkdir -p build/fuzz/work
rm -rf build/fuzz/seeds
"$venv/bin/python" fuzz/make_corpus.py build/fuzz/seeds 300
runtime=$("$venv/bin/python" -c 'import atheris, os; print(os.path.join(atheris.path(), "ubsan_with_fuzzer.so"))')
${CC:-cc} -shared -fPIC -O2 -o build/fuzz/float_compare_hooks.so fuzz/float_compare_hooks.c
LD_PRELOAD="$runtime build/fuzz/float_compare_hooks.so" "$venv/bin/python" fuzz/fuzz_json.py -max_total_time="$seconds" -max_len=4096 -timeout=10 \
  -rss_limit_mb=4096 -dict=fuzz/json.dict -artifact_prefix=build/fuzz/ -print_final_stats=1 -use_value_profile=1 "$@" \
  build/fuzz/work build/fuzz/seeds
tools/sanitize.sh "$py" --script fuzz/replay.py build/fuzz/work build/fuzz/seeds
