#!/usr/bin/env bash
# Unpacks CPython's source, as Debian ships it, into build/cpython-source/Python-X.Y.Z and prints
# that directory: the headers and the per-platform configuration (PC/pyconfig.h.in for Windows,
# configure for the others) that tools/cross.sh compiles against.
#   tools/cpython_source.sh [MINOR]      3.13 by default
# The source package comes from Debian's archive through a private apt configuration under
# build/cpython-source/apt (a deb-src line for trixie, the machine's Debian mirror and keyring), so
# the machine's own apt sources and state are left alone; apt checks the files against the signed
# Sources index. The upstream tarball inside it (the .orig.tar.xz) is what is unpacked: Debian's
# patches concern its own packaging, not the headers. A finished tree is reused.
set -eu
cd "$(dirname "$0")/.."
minor=${1:-3.13}
dir=$PWD/build/cpython-source
existing=$(ls -d "$dir"/Python-"$minor".*/ 2>/dev/null | head -n 1)
if [ -n "$existing" ] && [ -e "$existing/.ready" ]; then
  echo "${existing%/}"
  exit 0
fi
mirror=$(tools/debian_mirror.sh) || exit 1
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
[ -r "$keyring" ] || { echo "no Debian archive keyring at $keyring" >&2; exit 1; }
mkdir -p "$dir/apt/lists/partial" "$dir/apt/cache/archives/partial"
echo "deb-src [signed-by=$keyring] $mirror trixie main" >"$dir/apt/sources.list"
apt=(apt-get -q -o "Dir::Etc::SourceList=$dir/apt/sources.list" -o Dir::Etc::SourceParts=/dev/null
  -o "Dir::State::Lists=$dir/apt/lists" -o "Dir::Cache=$dir/apt/cache" -o APT::Sandbox::User=root)
echo "=== CPython $minor source from Debian ($mirror, trixie)" >&2
"${apt[@]}" update >"$dir/apt.log" 2>&1 || { cat "$dir/apt.log" >&2; exit 1; }
(cd "$dir" && rm -f python"$minor"_* && "${apt[@]}" source --download-only "python$minor") >>"$dir/apt.log" 2>&1 ||
  { cat "$dir/apt.log" >&2; exit 1; }
orig=$(ls "$dir"/python"$minor"_*.orig.tar.xz)
top=$(tar -tJf "$orig" | head -n 1 | cut -d/ -f1)
rm -rf "${dir:?}/$top"
tar -xJf "$orig" -C "$dir"
touch "$dir/$top/.ready"
echo "$dir/$top"
