"""Instructions per call of dumps, dumpb, loads and loadb on each document, counted by callgrind.

    python tools/instruction_counts.py --module-dir DIR [--calls N] FILE.json ...

DIR holds a dralix build that keeps its symbols (the .so of the CMake build directory, not the
stripped one a wheel installs): callgrind counts only inside the module's entry function, so
interpreter start-up and the loading of the document stay out of the figure. Run under the
interpreter the module was built for. Counts are exact and repeatable (PYTHONHASHSEED=0), so two
builds compare call for call.
"""

import argparse
import os
import pathlib
import re
import subprocess
import sys
import tempfile

ENTRIES = {"dumps": "dumps_entry", "dumpb": "dumpb_entry", "loads": "loads_entry", "loadb": "loadb_entry"}

CHILD = """
import sys
sys.path.insert(0, sys.argv[1])
import dralix
path, operation, calls = sys.argv[2], sys.argv[3], int(sys.argv[4])
data = open(path, "rb").read()
argument = dralix.loads(data) if operation.startswith("dump") else data
if operation == "loads":
    argument = data.decode()
function = getattr(dralix, operation)
for _ in range(calls):
    function(argument)
"""


def count(module_dir, document, operation, calls):
    with tempfile.TemporaryDirectory() as scratch:
        out = os.path.join(scratch, "callgrind.out")
        subprocess.run(
            ["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}",
             f"--toggle-collect=dralix::{ENTRIES[operation]}*",
             sys.executable, "-c", CHILD, module_dir, document, operation, str(calls)],
            check=True, capture_output=True, env=dict(os.environ, PYTHONHASHSEED="0"))
        text = pathlib.Path(out).read_text()
    total = re.search(r"^summary:\s+(\d+)", text, re.M) or re.search(r"^totals:\s+(\d+)", text, re.M)
    return int(total.group(1)) // calls


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--module-dir", required=True)
    parser.add_argument("--calls", type=int, default=20)
    parser.add_argument("documents", nargs="+")
    args = parser.parse_args()
    print(f"{'document':<20}" + "".join(f"{op:>14}" for op in ENTRIES))
    for document in args.documents:
        row = [count(os.path.abspath(args.module_dir), document, op, args.calls) for op in ENTRIES]
        print(f"{pathlib.Path(document).name:<20}" + "".join(f"{n:>14,}" for n in row), flush=True)


if __name__ == "__main__":
    main()
