#!/usr/bin/env bash
# Extracts the shared free-threaded CPython build into build/ when the shared folder beside this
# checkout has it (CI lays shared/ beside its clone); prints why not otherwise. Exits 0 either way:
# a machine without it tests the other interpreters.
set -eu
cd "$(dirname "$0")/.."
archive=${DRALIX_FREE_THREADED_ARCHIVE:-../shared/python/cpython-3.14.7t-x86_64-linux.tar.xz}
name=$(basename "$archive" -x86_64-linux.tar.xz)
if [ -x "build/$name/bin/python3.14t" ]; then
  exit 0
fi
if [ ! -r "$archive" ]; then
  echo "=== no free-threaded CPython: $archive is not there; 3.14t is not tested"
  exit 0
fi
mkdir -p build
rm -rf "build/$name"
tar -xJf "$archive" -C build
echo "=== extracted $name into build/"
