#!/usr/bin/env bash
# Makes build/debian: a Debian unstable root holding CPython 3.14 and 3.15 (interpreter, headers,
# venv) and a C++ toolchain, for the interpreters that this machine's own release lacks. The tests
# run there through tools/in_debian.sh. A finished root is reused (given packages added to the list
# below when it predates them); an unfinished one is made anew.
# Needs root (debootstrap and chroot); installs debootstrap itself when the machine lacks it.
set -eu
cd "$(dirname "$0")/.."
root=$PWD/build/debian
packages="python3.14 python3.14-dev python3.14-venv python3.15 python3.15-dev python3.15-venv g++ make cmake ninja-build valgrind"
install_packages() {
  echo "=== apt-get install in the root: $packages"
  tools/in_debian.sh sh -c "apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $packages" \
    >>"$root.log" 2>&1 || { tail -n 30 "$root.log" >&2; exit 1; }
  echo "$packages" >"$root/.ready"
}
if [ -e "$root/.ready" ]; then
  [ "$(cat "$root/.ready")" = "$packages" ] || install_packages
  exit 0
fi

if ! command -v debootstrap >/dev/null; then
  echo "=== installing debootstrap"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq debootstrap >/dev/null
fi

# The machine's own Debian mirror (one-line or deb822 sources), not the security archive: the only
# one it is known to reach.
mirror=$(tools/debian_mirror.sh) || exit 1

# A half-made root may still have something mounted under it from a killed run; never delete
# through a mount.
if findmnt -rn -o TARGET | grep -q "^$root/"; then
  echo "something is still mounted under $root" >&2
  exit 1
fi
rm -rf "$root"
mkdir -p "$root"
echo "=== debootstrap unstable from $mirror into $root"
debootstrap --variant=minbase unstable "$root" "$mirror" >"$root.log" 2>&1 ||
  { tail -n 30 "$root.log" >&2; exit 1; }

# Unstable's Release file is often past its Valid-Until date on a mirror snapshot.
echo 'Acquire::Check-Valid-Until "false";' >"$root/etc/apt/apt.conf.d/99no-valid-until"
echo "deb $mirror unstable main" >"$root/etc/apt/sources.list"
install_packages
echo "=== $root ready"
