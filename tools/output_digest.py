"""Prints, for every .json file of a directory, a digest of what dralix makes of it: the document
decoded, then encoded again as bytes and as str. Two machines (x86_64 and arm64, or a SIMD and a
portable build) that print the same lines gave byte-identical output.

    python tools/output_digest.py DIR
    python tools/output_digest.py --write DIR SCALE   writes the benchmark documents into DIR first
"""

import hashlib
import sys
from pathlib import Path


def main() -> None:
    args = sys.argv[1:]
    if args[0] == "--write":
        sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "bench"))
        import corpus

        corpus.write(Path(args[1]), corpus.generate(float(args[2])) + corpus.real_documents())
        return
    import dralix

    for path in sorted(Path(args[0]).glob("*.json")):
        value = dralix.loadb(path.read_bytes())
        encoded = dralix.dumpb(value)
        if dralix.dumps(value).encode() != encoded:
            raise SystemExit(f"{path.name}: dumps and dumpb differ")
        print(path.name, len(encoded), hashlib.sha256(encoded).hexdigest())


main()
