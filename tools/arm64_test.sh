#!/usr/bin/env bash
# Builds the aarch64 wheel in build/arm64 (tools/arm64_root.sh) for each of its interpreters
# (ARM64_VERSIONS, by default 3.13 3.14 3.15), installs each into a venv there and runs tests
# against the installed wheel under qemu (tools/arm64_wheel.sh does the first two).
#   tools/arm64_test.sh PYTHON [pytest arguments...]    by default the packaging tests and
#                                                       tests/test_module.py
# PYTHON is an x86_64 interpreter with dralix installed (make install's venv): the benchmark
# documents are decoded and encoded again on both machines, and the output must be byte-identical
# (tools/output_digest.py), once, by the last interpreter's wheel.
# Each wheel is built from the checkout, in a build directory that persists
# (build/cmake-cp314-cp314-linux_aarch64 and the like), so a second run recompiles only what changed;
# it lands in build/arm64-wheel, repaired to manylinux_2_17_aarch64. `make wheel ARM64=1` builds the
# same from the sdist into dist/.
set -eu
cd "$(dirname "$0")/.."
py=$1
shift
[ $# -gt 0 ] || set -- tests/test_wheel.py tests/test_module.py
failed=0
for version in ${ARM64_VERSIONS:-3.13 3.14 3.15}; do
  venv=build/venv-aarch64-$version
  tools/arm64_wheel.sh "$py" . build/arm64-wheel "$venv" "$version"
  echo "=== tests against the installed aarch64 wheel for $version, under qemu"
  tools/in_debian.sh --root build/arm64 "$venv/bin/python" -P -m pytest -q -p no:cacheprovider "$@" || failed=1
done
# A tenth of the benchmark's scale (the generated documents, 200-300 kB each) and its three public
# documents.
documents=build/arm64-documents
rm -rf "$documents"
"$py" tools/output_digest.py --write "$documents" 0.1
"$py" -P tools/output_digest.py "$documents" >"$documents/x86_64.txt"
tools/in_debian.sh --root build/arm64 "$venv/bin/python" -P tools/output_digest.py "$documents" >"$documents/aarch64.txt"
if diff "$documents/x86_64.txt" "$documents/aarch64.txt"; then
  echo "=== aarch64 output byte-identical to x86_64 on $(wc -l <"$documents/x86_64.txt") documents"
else
  echo "=== aarch64 output differs from x86_64" >&2
  failed=1
fi
exit "$failed"
