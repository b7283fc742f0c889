#!/usr/bin/env bash
# Makes build/arm64: a Debian unstable root for 64-bit ARM (aarch64) with CPython 3.14 (interpreter,
# headers, venv), in which the module is built and tested on this x86_64 machine. Its programs run
# under qemu-user through binfmt_misc; tools/in_debian.sh --root build/arm64 runs a command there.
# Debian's arm64 musl (its loader, headers and C runtime) is there too, for the musllinux aarch64
# wheels: tools/musl_python.sh --arch aarch64 compiles against it, and the CPython it makes runs
# there.
#
# Nothing is configured under emulation, which makes the root in about a minute: the packages are
# only unpacked (mmdebstrap's extract variant; debootstrap's second stage, which configures them
# under qemu, took 11 minutes for the base system alone here). Compiling under qemu is hopeless
# (one -O3 unit ran for more than ten minutes), so the root's compiler is Debian's x86_64 cross
# compiler for aarch64, unpacked from an amd64 root beside it and grafted in: it runs natively
# inside the chroot and is what cc, c++, gcc and g++ name there. Everything else (Python, pip,
# CMake, Ninja, the tests) is the arm64 build, emulated.
#
# Needs root. Installs what the machine lacks (mmdebstrap, qemu-user-static), mounts binfmt_misc
# when it is not, and registers qemu's aarch64 handler; it does those every time, a finished root
# being reused otherwise (given packages added to the lists below when it predates them).
set -eu
cd "$(dirname "$0")/.."
root=$PWD/build/arm64
cross=$PWD/build/arm64-cross
packages="musl musl-dev linux-libc-dev python3.13 python3.13-dev python3.13-venv python3.14 python3.14-dev python3.14-venv python3.15 python3.15-dev python3.15-venv dash bash coreutils findutils grep sed mawk make cmake ninja-build"
cross_packages="g++-aarch64-linux-gnu"

host_packages=()
command -v mmdebstrap >/dev/null || host_packages+=(mmdebstrap)
[ -e /usr/lib/binfmt.d/qemu-aarch64.conf ] || host_packages+=(qemu-user-static)
if [ ${#host_packages[@]} -gt 0 ]; then
  echo "=== installing ${host_packages[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${host_packages[@]}" >/dev/null
fi

# The kernel runs aarch64 programs through qemu once the handler is registered; the F flag of
# Debian's entry opens the emulator now, so the root needs no copy of it.
binfmt=/proc/sys/fs/binfmt_misc
if [ ! -e "$binfmt/register" ]; then
  mount -t binfmt_misc binfmt_misc "$binfmt"
fi
if [ ! -e "$binfmt/qemu-aarch64" ]; then
  cat /usr/lib/binfmt.d/qemu-aarch64.conf >"$binfmt/register"
fi

stamp="$packages / $cross_packages / awk"
if [ -e "$root/.ready" ] && [ "$(cat "$root/.ready")" = "$stamp" ]; then
  exit 0
fi

# The machine's own Debian mirror, as for build/debian (tools/debian_root.sh).
mirror=$(tools/debian_mirror.sh) || exit 1
for dir in "$root" "$cross"; do
  if findmnt -rn -o TARGET | grep -q "^$dir/"; then
    echo "something is still mounted under $dir" >&2
    exit 1
  fi
  rm -rf "$dir"
done

# Unstable's Release file is often past its Valid-Until date on a mirror snapshot.
strap() {
  mmdebstrap --mode=root --variant=extract --aptopt='Acquire::Check-Valid-Until "false"' "$@" \
    >>"$root.log" 2>&1 || { tail -n 30 "$root.log" >&2; exit 1; }
}
: >"$root.log"
echo "=== arm64 root from $mirror into $root"
strap --architectures=arm64 --include="${packages// /,}" unstable "$root" "$mirror"
echo "=== x86_64 cross compiler for aarch64"
strap --architectures=amd64 --include="${cross_packages// /,}" unstable "$cross" "$mirror"

# The cross compiler's programs and their x86_64 libraries go where they lie in their own root;
# none of those paths exists in an arm64 one.
for dir in usr/lib/x86_64-linux-gnu usr/lib64 usr/lib/gcc-cross usr/libexec/gcc-cross usr/aarch64-linux-gnu \
  usr/lib/aarch64-linux-gnu/ldscripts usr/lib/aarch64-linux-gnu/bfd-plugins; do
  [ -e "$cross/$dir" ] || continue
  mkdir -p "$root/$(dirname "$dir")"
  cp -a "$cross/$dir" "$root/$dir"
done
cp -a "$cross"/usr/bin/aarch64-linux-gnu-* "$root/usr/bin/"
ln -sfn usr/lib64 "$root/lib64"
mkdir -p "$root/usr/local/bin"
for name in cc gcc; do ln -sfn ../../bin/aarch64-linux-gnu-gcc "$root/usr/local/bin/$name"; done
for name in c++ g++; do ln -sfn ../../bin/aarch64-linux-gnu-g++ "$root/usr/local/bin/$name"; done
rm -rf "$cross"
# No package was configured, so no CA bundle was made: pip's (Debian's) goes to the one that
# tools/in_debian.sh copies in from the host.
mkdir -p "$root/etc/ssl/certs"
ln -sfn /etc/host-ca-bundle.crt "$root/etc/ssl/certs/ca-certificates.crt"
# Nor did mawk's configuration name it awk (make help's rule runs awk).
ln -sfn mawk "$root/usr/bin/awk"

# The interpreter's own modules are compiled on their first import and cached (nothing ran
# Debian's byte-compiling step).
echo "$stamp" >"$root/.ready"
echo "=== $root ready"
