"""Instructions the aarch64 module executes per call of loads and dumps, counted under qemu.

    python tools/arm64_count.py [--portable] [--calls N] [--ops loads,dumps] FILE.json ...

Builds the module in the arm64 root (build/arm64, tools/arm64_root.sh; the NEON build, or the
scalar one with --portable) and runs each operation there under qemu with its own logging: every
translated block of the module's code with its instructions (in_asm), and every execution of a
block (exec; nochain makes each one pass through the logger). The figure is the instructions
executed inside the module's code alone, per call: what the interpreter and libc run for it (object
allocation, memcpy) is left out, and the import and the preparation of the argument (by the
standard json module, outside the module) are subtracted with a run that makes no call. The address range of the code is
found by a first run; the address space is laid out the same each time with randomization off.
"""

import argparse
import os
import pathlib
import re
import shutil
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
CHILD = """
import json, sys
sys.path.insert(0, sys.argv[1])
import dralix
path, operation, calls = sys.argv[2], sys.argv[3], int(sys.argv[4])
data = open(path, "rb").read()
argument = json.loads(data) if operation.startswith("dump") else data
if operation == "loads":
    argument = data.decode()
function = getattr(dralix, operation)
for _ in range(calls):
    function(argument)
for line in open("/proc/self/maps"):
    fields = line.split()
    if fields[-1] == dralix.__file__ and "x" in fields[1]:
        print(fields[0])
"""


def in_root(*command, env=()):
    # Randomization off (the personality is inherited through the chroot and qemu), so the
    # module's code lands at the same guest address in every run.
    return subprocess.run(
        ["setarch", "x86_64", "-R", "tools/in_debian.sh", "--root", "build/arm64", "env", *env, *command],
        cwd=ROOT, check=True, capture_output=True, text=True).stdout


def build(portable):
    build_dir = f"build/cmake-aarch64-count{'-portable' if portable else ''}"
    version = re.search(r'^version = "(.*)"', (ROOT / "pyproject.toml").read_text(), re.M).group(1)
    in_root("sh", "-c", f"cmake -S . -B {build_dir} -G Ninja -DCMAKE_BUILD_TYPE=Release "
            f"-DPython_EXECUTABLE=/usr/bin/python3.14 -DSKBUILD_PROJECT_VERSION={version} "
            f"-DDRALIX_PORTABLE={'ON' if portable else 'OFF'} >/dev/null && cmake --build {build_dir} >/dev/null")
    return str(ROOT / build_dir)


def executed(module_dir, document, operation, calls, code_range):
    log = ROOT / "build" / f"arm64-count-{pathlib.Path(module_dir).name}.log"
    start, end = (int(x, 16) for x in code_range.split("-"))
    printed = in_root("/usr/bin/python3.14", "-c", CHILD, module_dir, document, operation, str(calls),
                      env=["PYTHONHASHSEED=0", "QEMU_LOG=in_asm,exec,nochain", f"QEMU_LOG_FILENAME={log}",
                           f"QEMU_DFILTER=0x{start:x}..0x{end - 1:x}"])
    if printed.split() != [code_range]:
        raise SystemExit(f"the module's code moved: {printed.split()} after {code_range}")
    sizes, runs = {}, {}
    block, pc = None, None
    with open(log) as text:
        for line in text:
            if line.startswith("Trace "):
                # Trace N: HOST [CS_BASE/PC/FLAGS/CFLAGS] ...
                pc = int(line.split("[", 1)[1].split("/")[1], 16)
                runs[pc] = runs.get(pc, 0) + 1
            elif line.startswith("IN:"):
                block = None
            elif line.startswith("0x") and ":" in line:
                address = int(line.split(":", 1)[0], 16)
                if block is None:
                    block = address
                    sizes[block] = 0
                sizes[block] += 1
    log.unlink()
    missing = set(runs) - set(sizes)
    if missing:
        raise SystemExit(f"blocks executed but never listed: {sorted(hex(a) for a in missing)[:5]}")
    return sum(sizes[pc] * n for pc, n in runs.items())


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--portable", action="store_true")
    parser.add_argument("--calls", type=int, default=2)
    parser.add_argument("--ops", default="loads,dumps")
    parser.add_argument("documents", nargs="+")
    args = parser.parse_args()
    operations = args.ops.split(",")
    module_dir = build(args.portable)
    # Only the checkout is seen from the root.
    copies = ROOT / "build" / "arm64-count-documents"
    copies.mkdir(exist_ok=True)
    documents = []
    for path in args.documents:
        shutil.copyfile(path, copies / pathlib.Path(path).name)
        documents.append(str(copies / pathlib.Path(path).name))
    code_range = in_root("/usr/bin/python3.14", "-c", CHILD, module_dir, documents[0], "loads", "0",
                         env=["PYTHONHASHSEED=0"]).split()[0]
    # The import alone, which every run below repeats.
    base = executed(module_dir, documents[0], "loads", 0, code_range)
    print(f"{'document':<20}" + "".join(f"{op:>14}" for op in operations), flush=True)
    for path in documents:
        row = [(executed(module_dir, path, op, args.calls, code_range) - base) // args.calls for op in operations]
        print(f"{pathlib.Path(path).name:<20}" + "".join(f"{n:>14,}" for n in row), flush=True)


if __name__ == "__main__":
    sys.exit(main())
