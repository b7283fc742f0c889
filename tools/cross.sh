#!/usr/bin/env bash
# Compiles every source file of the module and links it for platforms this machine cannot run,
# with zig (PyPI's ziglang) as the cross compiler, against the headers of one CPython release and
# each target's own interpreter configuration:
#   tools/cross.sh [TARGET...]     aarch64-macos x86_64-macos x86_64-windows by default
# CPython's headers are the same on every platform except pyconfig.h, the output of its
# configuration; they come from the CPython source that Debian ships (tools/cpython_source.sh), and
# pyconfig.h is, per target:
# - Windows: the source's own PC/pyconfig.h.in, which CPython's Windows build copies unchanged
#   into pyconfig.h for an interpreter with the GIL; it knows the MinGW-style compiler that zig is
#   for the windows-gnu target (MSVC, which the release workflow uses, takes the same file).
# - macOS: made by CPython's own configure, run as a cross build against zig's macOS headers and
#   libSystem stubs. configure refuses cross builds for a Darwin host outright, so it runs from a
#   copy that adds Darwin to its two lists of cross hosts and changes nothing else; every feature
#   test then runs as it would on a Mac, except the few that must execute a program, whose answers
#   for macOS are given in a config.site (no /dev/ptmx or /dev/ptc to probe, a sound getaddrinfo).
# The build must be warning-free under -Wall -Wextra, with the module's own flags. The link:
# - macOS: a Mach-O bundle (zig c++ -shared -undefined dynamic_lookup, as the interpreter
#   provides the C API at load time; -bundle crashes zig) exporting only _PyInit_dralix.
# - Windows: a DLL (.pyd), with no weak reference to the interpreter (PE has no weak imports), against an import library of python3XY.dll that lists exactly the
#   interpreter symbols the objects import, each checked to be declared by CPython's headers
#   (zig dlltool makes it from a generated .def); it must export only PyInit_dralix.
# llvm-nm and llvm-objdump (Debian's llvm, installed when missing) read the objects and the links.
# Everything lands in build/cross/TARGET; compile.log there holds each unit's compiler output.
set -eu
cd "$(dirname "$0")/.."
[ $# -gt 0 ] || set -- aarch64-macos x86_64-macos x86_64-windows
root=$PWD
out=$root/build/cross
mkdir -p "$out"

# configure's cross builds need an interpreter of the same minor version as the source's; it runs
# the tools venv too.
minor=3.13
py=$(tools/pythons | awk -v minor="$minor" '$1 == minor {print $2}' | head -n 1)
[ -n "$py" ] || { echo "tools/cross.sh needs a Python $minor (tools/pythons finds none)" >&2; exit 1; }

# The tools: zig from PyPI in a venv of its own, LLVM's object readers from Debian.
venv=$out/venv
zig_version=0.17.1
if [ ! -e "$venv/.ready" ] || [ "$(cat "$venv/.ready")" != "$zig_version" ]; then
  rm -rf "$venv"
  "$py" -m venv "$venv"
  "$venv/bin/python" -m pip --disable-pip-version-check -q install "ziglang==$zig_version"
  echo "$zig_version" >"$venv/.ready"
fi
zig() { "$venv/bin/python" -m ziglang "$@"; }
export ZIG_GLOBAL_CACHE_DIR=$out/zig-cache ZIG_LOCAL_CACHE_DIR=$out/zig-cache
if ! command -v llvm-nm >/dev/null || ! command -v llvm-objdump >/dev/null; then
  echo "=== installing llvm (llvm-nm, llvm-objdump)"
  install_llvm='apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends llvm >/dev/null'
  if command -v flock >/dev/null; then flock /tmp/apt.lock sh -c "$install_llvm"; else sh -c "$install_llvm"; fi
fi

source=$(tools/cpython_source.sh "$minor")
version=$(basename "$source")
version=${version#Python-}
nodot=${minor/./}
project() { "$venv/bin/python" -c 'import sys, tomllib; print(eval(sys.argv[1], {"p": tomllib.load(open("pyproject.toml", "rb"))}))' "$1"; }
module_version=$(project 'p["project"]["version"]')
macos=$(project 'p["tool"]["cibuildwheel"]["macos"]["environment"]["MACOSX_DEPLOYMENT_TARGET"]')

# pyconfig.h of a macOS target, made by configure (see above), kept in build/cross/TARGET/include.
darwin_pyconfig() {
  local target=$1 host=$2 dir=$3
  local work=$dir/configure
  if [ -e "$dir/include/.ready" ] && [ "$(cat "$dir/include/.ready")" = "$version $target" ]; then
    return
  fi
  rm -rf "$work" "$dir/include"
  mkdir -p "$work" "$dir/include"
  # configure finds its sources beside itself ($srcdir): the copy goes into the source tree.
  local configure=$source/configure-cross-darwin
  "$venv/bin/python" - "$source/configure" "$configure" <<'EOF'
import sys
text = open(sys.argv[1]).read()
# Darwin beside the cross hosts configure knows: one for the system's name, one for the platform tag.
for known, added in (("\t*-*-linux*)\n\t\tac_sys_system=Linux\n\t\t;;", "\n\t*-apple-darwin*)\n\t\tac_sys_system=Darwin\n\t\t;;"),
                     ("\t*-*-vxworks*)\n\t\t_host_ident=$host_cpu\n\t\t;;", "\n\t*-apple-darwin*)\n\t\t_host_ident=$host_cpu\n\t\t;;")):
    if text.count(known) != 1:
        sys.exit("configure no longer has the cross-host list this script extends: " + known.split(")")[0].strip())
    text = text.replace(known, known + added)
open(sys.argv[2], "w").write(text)
EOF
  chmod +x "$configure"
  printf '%s\n' ac_cv_file__dev_ptmx=no ac_cv_file__dev_ptc=no ac_cv_buggy_getaddrinfo=no >"$work/config.site"
  echo "=== pyconfig.h for $target: CPython $version's configure, host $host"
  (cd "$work" && CONFIG_SITE=$work/config.site PKG_CONFIG=/bin/false \
    CC="$venv/bin/python -m ziglang cc -target $target" CXX="$venv/bin/python -m ziglang c++ -target $target" \
    AR="$venv/bin/python -m ziglang ar" RANLIB="$venv/bin/python -m ziglang ranlib" \
    "$configure" --build="$(uname -m)-pc-linux-gnu" --host="$host" \
    --with-build-python="$py" --without-ensurepip >"$work/configure.log" 2>&1) ||
    { tail -n 30 "$work/configure.log" >&2; return 1; }
  grep -qx '#define _DARWIN_C_SOURCE 1' "$work/pyconfig.h" ||
    { echo "configure did not configure for Darwin: see $work/configure.log" >&2; return 1; }
  cp "$work/pyconfig.h" "$dir/include/pyconfig.h"
  echo "$version $target" >"$dir/include/.ready"
}

failed=0
for name in "$@"; do
  dir=$out/$name
  case "$name" in
    # For the oldest macOS the wheels are for; zig's default is its newest, which configure
    # would probe instead.
    aarch64-macos) target=aarch64-macos.$macos host=aarch64-apple-darwin ;;
    x86_64-macos) target=x86_64-macos.$macos host=x86_64-apple-darwin ;;
    x86_64-windows) target=x86_64-windows-gnu host= ;;
    *) echo "unknown target $name (aarch64-macos, x86_64-macos, x86_64-windows)" >&2; exit 2 ;;
  esac
  mkdir -p "$dir"
  case "$name" in
    *-macos) darwin_pyconfig "$target" "$host" "$dir" || { failed=1; continue; } ;;
    *-windows)
      mkdir -p "$dir/include"
      cp "$source/PC/pyconfig.h.in" "$dir/include/pyconfig.h" ;;
  esac

  echo "=== $name: compiling with zig $zig_version against CPython $version"
  rm -rf "$dir/obj"
  mkdir -p "$dir/obj"
  # The flags of CMakeLists.txt's release build.
  flags=(-target "$target" -std=c++20 -O3 -Wall -Wextra -fno-exceptions -fno-rtti -fvisibility=hidden
    -fvisibility-inlines-hidden -I "$root/src" -I "$dir/include" -I "$source/Include"
    "-DDRALIX_VERSION=\"$module_version\"")
  find src -name '*.cpp' | sort >"$dir/sources"
  export venv
  # One job per unit; each unit's output goes to its own log, gathered below in source order.
  xargs -P "${CROSS_JOBS:-4}" -I{} sh -c '
    unit=$1 dir=$2
    shift 2
    obj=$dir/obj/$(echo "$unit" | tr / _).o
    "$venv/bin/python" -m ziglang c++ "$@" -c "$unit" -o "$obj" >"$obj.log" 2>&1 || touch "$obj.failed"
  ' sh {} "$dir" "${flags[@]}" <"$dir/sources"
  : >"$dir/compile.log"
  while read -r unit; do
    obj=$dir/obj/$(echo "$unit" | tr / _).o
    cat "$obj.log" >>"$dir/compile.log"
  done <"$dir/sources"
  units=$(wc -l <"$dir/sources")
  broken=$(ls "$dir"/obj/*.failed 2>/dev/null | wc -l)
  warnings=$(grep -c 'warning:' "$dir/compile.log" || true)
  errors=$(grep -c 'error:' "$dir/compile.log" || true)
  echo "=== $name: $units units, $broken failed, $errors errors, $warnings warnings"
  if [ "$broken" -gt 0 ] || [ "$warnings" -gt 0 ]; then
    grep -E -A4 'warning:|error:' "$dir/compile.log" | head -n 120
    failed=1
    continue
  fi

  objects=("$dir"/obj/*.o)
  case "$name" in
    *-macos)
      module=$dir/dralix.cpython-$nodot-darwin.so
      zig c++ -target "$target" -shared -undefined dynamic_lookup -Wl,-install_name,"$(basename "$module")" \
        -o "$module" "${objects[@]}" \
        >"$dir/link.log" 2>&1 || { cat "$dir/link.log"; failed=1; continue; }
      # What dyld can bind to: the export trie. Besides the module's init function zig's linker
      # exports the two names of the image's own Mach-O header, as it does in every dylib.
      exports=$(llvm-objdump --macho --exports-trie "$module" | awk '/^0x/ {print $2}' |
        grep -vxE '__mh_dylib_header|___dso_handle' || true)
      want=_PyInit_dralix
      libraries=$(llvm-objdump --macho --dylibs-used "$module" | tail -n +2 | awk '{print $1}' |
        grep -vx "$(basename "$module")" | tr '\n' ' ')
      ;;
    *-windows)
      module=$dir/dralix.cp$nodot-win_amd64.pyd
      # What the objects import from the interpreter: the __imp_ names of its dllimport
      # declarations, and any name of the C API referred to directly.
      llvm-nm -u "${objects[@]}" | awk '$1 == "U" {print $2}' | sort -u >"$dir/undefined"
      # Every name CPython exports starts with Py or _Py; the others (the C runtime's) come from
      # zig's MinGW libraries.
      sed 's/^__imp_//' "$dir/undefined" | grep -E '^_?Py' | sort -u >"$dir/imported" || true
      unknown=()
      while read -r symbol; do
        grep -rqw -- "$symbol" "$source/Include" || unknown+=("$symbol")
      done <"$dir/imported"
      if [ ${#unknown[@]} -gt 0 ]; then
        echo "=== $name: imports that CPython's headers do not declare: ${unknown[*]}"
        failed=1
        continue
      fi
      # PE has no weak imports: a weak reference links, to a null default of its own, and the
      # interpreter's symbol is never looked up.
      weak=$(llvm-nm "${objects[@]}" | awk 'NF >= 2 && ($(NF-1) == "W" || $(NF-1) == "w") {print $NF}' | grep -E '^_?Py' | sort -u | paste -sd ' ')
      if [ -n "$weak" ]; then
        echo "=== $name: weak references to the interpreter's $weak: a Windows DLL reads them as null"
        failed=1
        continue
      fi
      { echo "LIBRARY python$nodot.dll"; echo "EXPORTS"; sed 's/^/    /' "$dir/imported"; } >"$dir/python$nodot.def"
      zig dlltool -m i386:x86-64 -d "$dir/python$nodot.def" -l "$dir/libpython$nodot.a" \
        >"$dir/link.log" 2>&1 || { cat "$dir/link.log"; failed=1; continue; }
      zig c++ -target "$target" -shared -o "$module" "${objects[@]}" "$dir/libpython$nodot.a" \
        >>"$dir/link.log" 2>&1 || { cat "$dir/link.log"; failed=1; continue; }
      exports=$(llvm-objdump -p "$module" | awk '/^Export Table:/ {on = 1} on && /^ +[0-9]+ +0x/ {print $NF} /^$/ && on {on = 0}')
      want=PyInit_dralix
      libraries=$(llvm-objdump -p "$module" | awk '/DLL Name:/ {print $3}' | tr '\n' ' ')
      ;;
  esac
  if grep -q 'warning:' "$dir/link.log"; then
    cat "$dir/link.log"
    failed=1
  fi
  if [ "$(echo $exports)" != "$want" ]; then
    echo "=== $name: $module exports $(echo $exports), not $want alone"
    failed=1
    continue
  fi
  echo "=== $name: $(basename "$module") ($(stat -c %s "$module") bytes) exports $want alone; loads $libraries"
done
exit "$failed"
