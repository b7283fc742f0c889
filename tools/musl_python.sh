#!/usr/bin/env bash
# Builds CPython against musl libc (the C library of Alpine and the musllinux wheels), from the
# source packages of Debian's own interpreters, into build/musl/cpython-X.Y.
#   tools/musl_python.sh [--arch aarch64] [X.Y...]   by default every python3.X, 3.12 or newer,
#                                   whose source the Debian mirror serves (trixie and unstable)
# Prints "X.Y PATH" for each interpreter it has, so callers can read the list; an interpreter
# already built is reused (delete build/musl/cpython-X.Y to build it again). The step timings go
# to build/musl/times.log.
#
# The compiler is Debian's musl-gcc (packages musl, musl-dev, musl-tools, installed when missing),
# which compiles against musl's headers alone: the kernel's headers that CPython needs come in
# through build/musl/include (links to /usr/include/{linux,asm,asm-generic}). Its wrapper
# build/musl/bin/musl-cc answers nothing to --print-multiarch, as a musl system's compiler does:
# musl-gcc is the machine's gcc and names the glibc triplet, which configure refuses beside the
# musl platform it detects. The libraries the tests need and musl lacks (zlib for pip and venv,
# libffi for ctypes, mpdecimal for decimal, sqlite3 for mypy's cache) are built the same way from Debian's sources, as
# static PIC archives linked into the extension modules (libffi's tarball needs autoreconf:
# autoconf, automake and libtool are installed too); pkg-config is turned off, so nothing of
# the machine's glibc builds can slip in. The sources are the upstream tarballs Debian packages
# (no Debian patch: those fit CPython to Debian's own layout). The sources are fetched with a
# private apt configuration under build/musl/apt (its own deb-src lines and lists), so the
# machine's apt sources stay as they are.
#
# --arch aarch64 cross-compiles the same for 64-bit ARM into build/musl/aarch64/cpython-X.Y, which
# runs under qemu in the arm64 root (tools/arm64_root.sh, which unpacks Debian's arm64 musl there:
# its loader /lib/ld-musl-aarch64.so.1, its headers and C runtime). The compiler is Debian's
# x86_64 cross compiler gcc-aarch64-linux-gnu, installed when missing, given the root's musl
# through a copy of musl's own specs file (what musl-gcc passes to gcc) whose paths lead into the
# root; a cross build of CPython needs a build interpreter of its own version, so the x86_64 musl
# CPython is built first, and the answers configure cannot find by running its test programs are
# given in a config.site. The result is checked in the root, under qemu.
#
# No ssl module (pip here installs from local wheels only) and no shared libpython (the module's
# embedding test skips). MUSL_JOBS (default 4) compile jobs.
set -eu
cd "$(dirname "$0")/.."
top=$PWD/build/musl
export jobs=${MUSL_JOBS:-4}
arch=x86_64
if [ "${1:-}" = --arch ]; then
  arch=$2
  shift 2
fi
# Where this architecture's libraries and interpreters go, and how its programs are run.
case $arch in
  x86_64) dest=$top run=() ;;
  aarch64) dest=$top/aarch64 run=(tools/in_debian.sh --root build/arm64) ;;
  *) echo "no musl build for $arch (x86_64 or aarch64)" >&2; exit 2 ;;
esac
triplet=$arch-linux-musl
mkdir -p "$dest"
times=$top/times.log
timed() {  # timed LABEL COMMAND...: runs it, its output into the step's log, and notes how long
  local label=$1 start=$SECONDS log
  shift
  log=$top/logs/${label// /-}.log
  mkdir -p "$top/logs"
  "$@" >"$log" 2>&1 || { tail -n 40 "$log" >&2; echo "=== $label failed (log: $log)" >&2; exit 1; }
  echo "$label: $((SECONDS - start)) s" >>"$times"
  echo "=== $label: $((SECONDS - start)) s" >&2
}

missing=()
host_packages="musl musl-dev musl-tools linux-libc-dev autoconf automake libtool"
[ "$arch" = aarch64 ] && host_packages="$host_packages gcc-aarch64-linux-gnu"
for package in $host_packages; do
  dpkg-query -W -f '${Status}' "$package" 2>/dev/null | grep -q 'ok installed' || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "=== installing ${missing[*]}" >&2
  flock /tmp/apt.lock sh -c "apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends ${missing[*]}" >/dev/null
fi

# The compiler and the kernel headers.
mkdir -p "$top/bin" "$dest/include"
if [ "$arch" = x86_64 ]; then
  compiler=musl-gcc
  headers=/usr/include
  asm_headers=/usr/include/$(gcc -print-multiarch)/asm
  cc=$top/bin/musl-cc
else
  # The interpreters to cross-compile are those the x86_64 side has (or builds now).
  mapfile -t build_pythons < <(tools/musl_python.sh "$@")
  [ ${#build_pythons[@]} -gt 0 ] || { echo "no x86_64 musl CPython to cross-compile with" >&2; exit 1; }
  set -- "${build_pythons[@]%% *}"
  tools/arm64_root.sh >&2  # its progress; the standard output lists the interpreters
  root=$PWD/build/arm64
  sed "s# /usr/# $root/usr/#g; s#:/usr/#:$root/usr/#g; s#-L/usr/#-L$root/usr/#g" \
    "$root/usr/lib/$triplet/musl-gcc.specs" >"$dest/musl-gcc.specs"
  compiler="$arch-linux-gnu-gcc -specs $dest/musl-gcc.specs"
  headers=$root/usr/include
  asm_headers=$root/usr/include/$arch-linux-gnu/asm
  cc=$top/bin/musl-cc-$arch
  export AR=$arch-linux-gnu-ar RANLIB=$arch-linux-gnu-ranlib
fi
cat >"$cc" <<WRAPPER
#!/bin/sh
# musl-gcc as a musl system's compiler: no multiarch triplet.
[ "\$1" = --print-multiarch ] && exit 0
exec $compiler "\$@"
WRAPPER
chmod +x "$cc"
ln -sfn "$headers/linux" "$dest/include/linux"
ln -sfn "$headers/asm-generic" "$dest/include/asm-generic"
ln -sfn "$asm_headers" "$dest/include/asm"
export CC=$cc PKG_CONFIG=/bin/false
export CFLAGS="-O2 -fPIC -isystem $dest/include"

# The sources. Unstable's Sources index lists versions the mirror may no longer hold: each
# version it lists is tried, newest first, until one downloads.
apt_dir=$top/apt
mirror=$(tools/debian_mirror.sh) || exit 1
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$top/src"
printf 'deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] %s %s main\n' \
  "$mirror" trixie "$mirror" unstable >"$apt_dir/sources.list"
apt_options=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o Dir::Etc::SourceParts=/dev/null
  -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
  -o Acquire::Check-Valid-Until=false -o APT::Sandbox::User=root)
if [ -z "$(find "$apt_dir/lists" -name '*Sources*' -mmin -1440 2>/dev/null | head -n 1)" ]; then
  timed "apt source lists" apt-get "${apt_options[@]}" update
fi
versions_of() {
  apt-cache "${apt_options[@]}" showsrc "$1" 2>/dev/null | awk '/^Version:/ {print $2}' | sort -u | sort -rV
}
# fetch PACKAGE: the name of its downloaded orig tarball in build/musl/src, or nothing
fetch() {
  local version upstream orig
  for version in $(versions_of "$1"); do
    upstream=${version#*:}
    upstream=${upstream%-*}
    orig=$(cd "$top/src" && ls "$1_$upstream".orig.tar.* 2>/dev/null | grep -v '\.asc$' | head -n 1) || true
    if [ -z "$orig" ]; then
      # The upstream tarball is all that is used: apt checks each file's hash as it lands, so it
      # counts even when a Debian file of the same version is missing from the mirror.
      (cd "$top/src" && apt-get "${apt_options[@]}" source --download-only "$1=$version") >>"$top/logs/fetch.log" 2>&1 || true
      orig=$(cd "$top/src" && ls "$1_$upstream".orig.tar.* 2>/dev/null | grep -v '\.asc$' | head -n 1) || true
      [ -n "$orig" ] || continue
    fi
    echo "$orig"
    return 0
  done
}
mkdir -p "$top/logs"

wanted=("$@")
if [ ${#wanted[@]} -eq 0 ]; then
  for minor in 12 13 14 15 16; do
    [ -n "$(versions_of "python3.$minor")" ] && wanted+=("3.$minor")
  done
fi

# zlib, libffi and mpdecimal, once for every interpreter.
deps=$dest/deps
unpack() {  # unpack TARBALL: the directory it made under the architecture's work/
  local dir
  mkdir -p "$dest/work"
  dir=$(tar -tf "$top/src/$1" | head -n 1 | cut -d/ -f1)
  rm -rf "$dest/work/$dir"
  tar -xf "$top/src/$1" -C "$dest/work"
  echo "$dest/work/$dir"
}
# The cross build names its target; the native one is configured as it always was.
cross=()
[ "$arch" = x86_64 ] || cross=(--host="$triplet" --build="$(gcc -dumpmachine)")
libraries="zlib libffi mpdecimal sqlite3"
if [ "$(cat "$deps/.ready" 2>/dev/null)" != "$libraries" ]; then
  rm -rf "$deps"
  for package in $libraries; do
    orig=$(fetch "$package")
    [ -n "$orig" ] || { echo "no source of $package could be fetched (see $top/logs/fetch.log)" >&2; exit 1; }
    dir=$(unpack "$orig")
    case $package in
      zlib) configure=(./configure --static --prefix="$deps") ;;
      # Its code generators are built with the machine's own compiler (CC_FOR_BUILD).
      sqlite3) configure=(./configure --prefix="$deps" --disable-shared --enable-static --disable-tcl CC_FOR_BUILD=gcc
           "${cross[@]}") ;;
      *) configure=(./configure --prefix="$deps" --libdir="$deps/lib" --disable-shared --enable-static --with-pic
           --host="$triplet" --disable-docs --disable-cxx) ;;
    esac
    # libffi knows no --disable-cxx, mpdecimal no --disable-docs: configure warns and goes on.
    # Debian's libffi tarball is the repository's, without the generated configure.
    # Its configure.ac asks libtool 2.5 (newer than bookworm's) whether C symbols carry a leading
    # underscore; on ELF they never do, which is all the older libtool is told.
    if [ ! -e "$dir/configure" ]; then
      echo 'm4_ifndef([LT_SYS_SYMBOL_USCORE], [AC_DEFUN([LT_SYS_SYMBOL_USCORE], [sys_symbol_underscore=no])])' \
        >"$dir/m4/zz-symbol-underscore.m4"
      timed "$package $arch autoreconf" sh -c 'cd "$1" && autoreconf -fi' sh "$dir"
    fi
    timed "$package $arch build" sh -c 'cd "$1" && shift && "$@" && make -j"$jobs" && make install' sh "$dir" "${configure[@]}"
  done
  echo "$libraries" >"$deps/.ready"
fi

for version in "${wanted[@]}"; do
  prefix=$dest/cpython-$version
  if [ ! -e "$prefix/.ready" ] || [ "$(tail -n 1 "$prefix/.ready")" != "$libraries" ]; then
    orig=$(fetch "python$version")
    if [ -z "$orig" ]; then
      echo "=== no source of python$version could be fetched from $mirror (see $top/logs/fetch.log)" >&2
      continue
    fi
    dir=$(unpack "$orig")
    rm -rf "$prefix"
    python_cross=()
    if [ "$arch" != x86_64 ]; then
      # What configure would learn by running a test program or looking at this machine's /dev:
      # the target has a /dev/ptmx and no /dev/ptc (a Linux pty), and musl's getaddrinfo is sound.
      printf '%s\n' ac_cv_file__dev_ptmx=yes ac_cv_file__dev_ptc=no ac_cv_buggy_getaddrinfo=no >"$dir/config.site"
      python_cross=("${cross[@]}" --with-build-python="$top/cpython-$version/bin/python$version"
        CONFIG_SITE="$dir/config.site")
    fi
    # Each library named outright: with pkg-config off, configure takes these variables as given.
    timed "python$version $arch configure" sh -c 'cd "$1" && shift && "$@"' sh "$dir" ./configure --prefix="$prefix" \
      --without-ensurepip --with-system-libmpdec "${python_cross[@]}" \
      CPPFLAGS="-I$deps/include" LDFLAGS="-L$deps/lib" \
      ZLIB_CFLAGS="-I$deps/include" ZLIB_LIBS="-L$deps/lib -lz" \
      LIBFFI_CFLAGS="-I$deps/include" LIBFFI_LIBS="-L$deps/lib -lffi" \
      LIBMPDEC_CFLAGS="-I$deps/include" LIBMPDEC_LIBS="-L$deps/lib -lmpdec -lm" \
      LIBSQLITE3_CFLAGS="-I$deps/include" LIBSQLITE3_LIBS="-L$deps/lib -lsqlite3 -lm"
    timed "python$version $arch make" make -C "$dir" -j"$jobs"
    timed "python$version $arch install" make -C "$dir" install
    # What the test suite and pip need; a module configure left out fails here, not in a test.
    "${run[@]}" "$prefix/bin/python$version" -c 'import zlib, ctypes, decimal, sqlite3, _testcapi, sysconfig
assert sysconfig.get_config_var("SOABI").endswith("-linux-musl"), sysconfig.get_config_var("SOABI")' ||
      { echo "python$version for musl lacks a module the tests need" >&2; exit 1; }
    rm -rf "$dir"
    printf '%s\n' "$orig" "$libraries" >"$prefix/.ready"
  fi
  echo "$version $prefix/bin/python$version"
done
