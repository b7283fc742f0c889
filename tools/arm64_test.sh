#!/usr/bin/env bash
# Builds dralix for aarch64 in build/arm64 (tools/arm64_root.sh) and runs tests there under qemu.
#   tools/arm64_test.sh PYTHON [pytest arguments...]    by default tests/test_module.py alone
# PYTHON is an x86_64 interpreter with dralix installed (make install's venv): the benchmark
# documents are decoded and encoded again on both machines, and the output must be byte-identical
# (tools/output_digest.py).
# Under qemu the interpreter runs about ten times slower than here and pip far worse (its own
# bootstrap takes minutes), so nothing goes through pip inside the root: the venv is made without
# it, the test dependencies come as aarch64 wheels through this machine's pip (--target), and the
# module is built by CMake and Ninja in the root (the compiler is the x86_64 cross compiler, at
# full speed) and copied into the venv with the command's package. That is not an installed
# distribution: the packaging tests (tests/test_wheel.py, the metadata checks) belong to a wheel.
set -eu
cd "$(dirname "$0")/.."
py=$1
shift
tools/arm64_root.sh
venv=build/venv-aarch64-3.14
site=$venv/lib/python3.14/site-packages
if [ ! -e "$venv/.ready" ]; then
  rm -rf "$venv"
  tools/in_debian.sh --root build/arm64 python3.14 -m venv --without-pip "$venv"
  "$py" -m pip install -q --disable-pip-version-check --target "$site" --platform manylinux_2_17_aarch64 \
    --python-version 3.14 --implementation cp --abi cp314 --only-binary=:all: pytest hypothesis
  touch "$venv/.ready"
fi
version=$(sed -n 's/^version = "\(.*\)"/\1/p' pyproject.toml)
build=build/cmake-aarch64-test
tools/in_debian.sh --root build/arm64 sh -c "cmake -S . -B $build -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DPython_EXECUTABLE=/usr/bin/python3.14 -DSKBUILD_PROJECT_VERSION=$version >/dev/null && cmake --build $build"
cp "$build"/dralix.cpython-314-aarch64-linux-gnu.so "$site/"
rm -rf "$site/dralix_cli"
cp -r python/dralix_cli "$site/"
[ $# -gt 0 ] || set -- tests/test_module.py
failed=0
tools/in_debian.sh --root build/arm64 "$venv/bin/python" -P -m pytest -q -p no:cacheprovider "$@" || failed=1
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
