#!/usr/bin/env bash
# Makes sure clang++ can build against libc++ (the compiler and C++ library macOS uses), for
# `make clang-test`: installs Debian's clang, libc++-dev and libc++abi-dev when a test program
# does not compile and link with `clang++ -stdlib=libc++`. Installing needs root.
set -eu

works() {
  command -v clang++ >/dev/null || return 1
  local scratch
  scratch=$(mktemp -d)
  printf '#include <vector>\nint main() { std::vector<int> v{1}; return v[0] - 1; }\n' >"$scratch/probe.cpp"
  clang++ -std=c++20 -stdlib=libc++ -o "$scratch/probe" "$scratch/probe.cpp" >/dev/null 2>&1 && "$scratch/probe"
  local status=$?
  rm -rf "$scratch"
  return $status
}

works && exit 0
if [ "$(id -u)" != 0 ]; then
  echo "clang++ with libc++ is missing; run tools/clang_toolchain.sh as root to install clang, libc++-dev and libc++abi-dev" >&2
  exit 1
fi
echo "=== installing clang libc++-dev libc++abi-dev"
# Waits for another apt or dpkg run to finish rather than failing at once.
apt-get -o DPkg::Lock::Timeout=600 update -qq
DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends \
  clang libc++-dev libc++abi-dev >/dev/null
works || { echo "clang++ -stdlib=libc++ still cannot build a program" >&2; exit 1; }
