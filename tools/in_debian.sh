#!/usr/bin/env bash
# Runs a command inside build/debian (made by tools/debian_root.sh) in this checkout's directory.
#   tools/in_debian.sh [--root build/arm64] COMMAND [ARGS...]
# --root picks another root of the same kind: build/arm64 (tools/arm64_root.sh), whose programs
# run under qemu.
# The checkout is bind-mounted at its own path, so paths and the build/ tree are the same inside
# and out. The mounts (checkout, /proc, /dev) live in a mount namespace of this command alone, so
# they vanish when it ends, however it ends, and concurrent runs do not meet.
# The environment inside is rebuilt from a short list: the host's PATH, pip set-up and CA paths
# point at things the root does not have. Pip reaches the package index through the host's CA
# bundle, copied into the root.
set -eu
cd "$(dirname "$0")/.."
repo=$PWD
root=$repo/build/debian
maker=tools/debian_root.sh
if [ "${1:-}" = --root ]; then
  root=$(realpath -m "$2")
  maker=tools/arm64_root.sh
  shift 2
fi
# A root being made is entered too (its maker installs packages through this script), so only
# its base system is required here.
[ -d "$root/usr/bin" ] || { echo "no root at $root: run $maker" >&2; exit 2; }
[ $# -gt 0 ] || { echo "usage: tools/in_debian.sh [--root DIR] COMMAND [ARGS...]" >&2; exit 2; }
host_ca=${SSL_CERT_FILE:-/etc/ssl/certs/ca-certificates.crt}
if [ -r "$host_ca" ]; then
  cp "$host_ca" "$root/etc/host-ca-bundle.crt"
fi
mkdir -p "$root$repo"
keep=()
for name in CI TERM PYTEST_ARGS PYTEST_JOBS BENCH_ARGS FUZZ_TIME FUZZ_ARGS WHEEL_PYTEST_ARGS PIP_DEFAULT_TIMEOUT \
  DRALIX_EXTRA_FLAGS CMAKE_BUILD_PARALLEL_LEVEL; do
  [ -n "${!name+x}" ] && keep+=("$name=${!name}")
done
exec unshare --mount --propagation private -- /bin/sh -eu -c '
  root=$1 repo=$2
  shift 2
  mount --bind "$repo" "$root$repo"
  mount -t proc proc "$root/proc"
  mount --rbind /dev "$root/dev"
  exec chroot "$root" /usr/bin/env -i "$@"
' sh "$root" "$repo" \
  HOME=/root LANG=C.UTF-8 PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  SSL_CERT_FILE=/etc/host-ca-bundle.crt PIP_CERT=/etc/host-ca-bundle.crt PIP_FIND_LINKS= \
  PIP_DISABLE_PIP_VERSION_CHECK=1 "${keep[@]}" \
  /bin/sh -c 'cd "$0" && exec "$@"' "$repo" "$@"
