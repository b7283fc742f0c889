#!/usr/bin/env bash
# Builds and installs dralix with extra compiler flags into a virtual environment of its own.
#   tools/build_variant.sh PYTHON NAME EXTRAS "FLAGS"
# The venv is build/venv-NAME-X.Y and CMake works in build/cmake-NAME-<wheel tag>, so an
# instrumented build never shares objects or an installed module with the release build of
# `make test`. Prints the venv's path on the last line of its output.
set -eu
cd "$(dirname "$0")/.."
py=$1 name=$2 extras=$3 flags=$4
ver=$("$py" -c 'import sys; print("%d.%d" % sys.version_info[:2])')
venv=build/venv-$name-$ver
pip=("$venv/bin/python" -m pip --disable-pip-version-check -q)
if [ ! -e "$venv/.ready" ]; then
  "$py" -m venv "$venv"
  "${pip[@]}" install scikit-build-core cmake ninja
  touch "$venv/.ready"
fi
DRALIX_EXTRA_FLAGS="$flags" "${pip[@]}" install --no-build-isolation \
  --config-settings=build-dir="build/cmake-$name-{wheel_tag}" \
  --config-settings=cmake.build-type=RelWithDebInfo \
  ".[$extras]" >&2
echo "$venv"
