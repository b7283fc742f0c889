"""Instructions per call of a decoder or encoder on the benchmark's small documents, counted by callgrind.

    python tools/call_counts.py --module-dir DIR [--peers dralix,msgspec] [--rounds N] [--functions K]
                                [--families "api record,citm event,FILE.json"] [--directions decode,encode_bytes]

The figure is what a program pays per call, as the benchmark's per-call rows time it: the call,
dropping its result (freeing every object it made) and whatever the collector does in the
meantime; the bare loop's own cost is taken off. Each figure comes from four runs of the same
process (every library imported in each): the timed loop over the family for N rounds and for 0,
with the library's function and with a function that does nothing; all four warm every function
up first, as the benchmark does. With --functions K, the K functions whose own instructions grew
the most between the runs of 0 and N rounds are listed per call (the interpreter's functions by
the names its symbol table gives). Run under the interpreter the module was built for;
PYTHONHASHSEED=0 makes the counts repeatable. A family named FILE.json is that one document.
"""

import argparse
import os
import pathlib
import re
import subprocess
import sys
import tempfile

REPO = pathlib.Path(__file__).resolve().parent.parent

CHILD = """
import sys
sys.path.insert(0, sys.argv[1])
sys.path.insert(0, sys.argv[2])
import json
import dralix
import corpus
peers = {"dralix": (dralix.loads, dralix.dumpb)}
try:
    import msgspec
    peers["msgspec"] = (msgspec.json.Decoder().decode, msgspec.json.Encoder().encode)
except ImportError:
    pass
peer, family, direction, rounds = sys.argv[3], sys.argv[4], sys.argv[5], int(sys.argv[6])
real = {name: data for name, data in corpus.real_documents()}
if family.endswith(".json"):
    documents = (open(family, "rb").read(),)
else:
    documents = next(f for f in corpus.small_families(real) if f.name == family).documents
if direction == "encode_bytes":
    documents = tuple(json.loads(d) for d in documents)
function = (lambda _: None) if peer == "none" else peers[peer][direction != "decode"]
for document in documents:
    function(document)
for _ in range(rounds):
    for document in documents:
        function(document)
"""


def total(module_dir, peer, family, direction, rounds, scratch):
    out = os.path.join(scratch, f"{peer}-{rounds}.out")
    subprocess.run(
        ["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}", sys.executable, "-c", CHILD,
         module_dir, str(REPO / "bench"), peer, family, direction, str(rounds)],
        check=True, capture_output=True, env=dict(os.environ, PYTHONHASHSEED="0"))
    text = pathlib.Path(out).read_text()
    found = re.search(r"^summary:\s+(\d+)", text, re.M) or re.search(r"^totals:\s+(\d+)", text, re.M)
    return int(found.group(1)), out


def own_costs(out):
    """Instructions spent in each function itself (not in its callees)."""
    text = subprocess.run(["callgrind_annotate", "--inclusive=no", "--threshold=100", out],
                          check=True, capture_output=True, text=True).stdout
    costs = {}
    for line in text.splitlines():
        match = re.match(r"\s*([\d,]+)\s+(?:\([^)]*\)\s+)?(\S.*)$", line)
        if not match or ":" not in match.group(2):
            continue
        name = match.group(2).strip()
        # "file:function [object]": the function alone, without its C++ parameters, so that the
        # parts of one function (inlined from several files) add up.
        name = re.sub(r"\s*\[[^\]]*\]$", "", re.sub(r"^.*?:", "", name, count=1))
        name = re.sub(r"\(.*\)$", "", name).split(" ")[-1]
        costs[name] = costs.get(name, 0) + int(match.group(1).replace(",", ""))
    return costs


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--module-dir", required=True)
    parser.add_argument("--peers", default="dralix,msgspec")
    parser.add_argument("--families", default="api record,citm event,twitter status")
    parser.add_argument("--directions", default="decode")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--functions", type=int, default=0)
    parser.add_argument("--keep", help="keep callgrind's output files in this directory")
    args = parser.parse_args()
    module_dir = os.path.abspath(args.module_dir)
    sys.path.insert(0, str(REPO / "bench"))
    import corpus

    real = {name: data for name, data in corpus.real_documents()}
    sizes = {f.name: len(f.documents) for f in corpus.small_families(real)}
    families = [os.path.abspath(f) if f.endswith(".json") else f for f in args.families.split(",")]
    sizes.update({f: 1 for f in families if f.endswith(".json")})
    peers = args.peers.split(",")
    print(f"{sys.version.split()[0]}: instructions per call")
    print(f"{'family':<16}{'direction':<14}" + "".join(f"{p:>12}" for p in peers), flush=True)
    for family in families:
        for direction in args.directions.split(","):
            calls = args.rounds * sizes[family]
            with tempfile.TemporaryDirectory() as scratch:
                if args.keep:
                    scratch = os.path.join(args.keep, f"{pathlib.Path(family).name}-{direction}".replace(" ", "_"))
                    os.makedirs(scratch, exist_ok=True)
                empty_n, _ = total(module_dir, "none", family, direction, args.rounds, scratch)
                empty_0, _ = total(module_dir, "none", family, direction, 0, scratch)
                loop = empty_n - empty_0
                row, details = [], []
                for peer in peers:
                    full_n, out_n = total(module_dir, peer, family, direction, args.rounds, scratch)
                    full_0, out_0 = total(module_dir, peer, family, direction, 0, scratch)
                    row.append((full_n - full_0 - loop) / calls)
                    if args.functions:
                        before, after = own_costs(out_0), own_costs(out_n)
                        grown = {name: (after.get(name, 0) - before.get(name, 0)) / calls for name in after}
                        top = sorted(grown.items(), key=lambda item: -item[1])[:args.functions]
                        details.append((peer, top))
            print(f"{pathlib.Path(family).name:<16}{direction:<14}" + "".join(f"{n:>12,.0f}" for n in row), flush=True)
            for peer, top in details:
                print(f"  {peer}:")
                for name, cost in top:
                    print(f"    {cost:>9,.1f}  {name}")


if __name__ == "__main__":
    main()
