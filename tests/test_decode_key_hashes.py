"""Keys of a decoded document carry the hash the interpreter gives an equal str, whatever the
hash seed, and are each a new object, even when the decoder reuses the hash of an equal key."""

import os
import subprocess
import sys
import textwrap

import pytest

CHECK_SCRIPT = textwrap.dedent(
    r"""
    import json, random, sys
    import dralix

    rng = random.Random(7)
    alphabet = "abcdefghijklmnopqrstuvwxyz_0123456789"
    texts = ["ab", "ba", "id", "id_str", "url", "name", "indices", "screen_name"]
    # Same length, first and last character: the texts most likely to meet in one memo slot.
    texts += ["a" + c + "z" for c in "bcdefghijklmnop"] + ["k" + c * 9 + "q" for c in "xyz"]
    # Every length across the short comparisons and past them, and more texts than the memo holds.
    texts += ["".join(rng.choice(alphabet) for _ in range(n)) for n in range(2, 41) for _ in range(5)]
    # Wider characters, from the first byte or after ASCII.
    texts += ["é", "éa", "aé", "中文", "key中", "😀", "😀😀", "x😀", "Ωmega", "naïve", "a" * 70000]
    texts = list(dict.fromkeys(texts))

    def record(depth):
        keys = rng.sample(texts, 12)
        d = {k: rng.randint(0, 9) for k in keys}
        if depth:
            d[rng.choice(texts)] = record(depth - 1)
        return d

    document = [record(2) for _ in range(60)]
    text = json.dumps(document, ensure_ascii=False)
    # Some keys written with escapes: their content is rebuilt, not read in place.
    escaped = json.dumps([{"a\u0062c": 1, "abc": 2}, {"abc": 3, "\u00e9t\u00e9": 4, "été": 5}], ensure_ascii=True)
    failures = []
    seen = []
    # Records on their own, as a service receives them: a document's first object is read before
    # any key repeats.
    alone = [(json.dumps(r, ensure_ascii=False).encode(), r) for r in document[:20]]
    for source, expected in [(text, document), (text.encode(), document), (escaped, json.loads(escaped))] + alone:
        decoded = dralix.loads(source)
        if decoded != expected:
            failures.append("value differs")
        stack = [decoded]
        while stack:
            x = stack.pop()
            if isinstance(x, list):
                stack.extend(x)
            elif isinstance(x, dict):
                for k, v in x.items():
                    independent = k.encode("utf-8").decode("utf-8")
                    if hash(k) != hash(independent):
                        failures.append(f"{k[:20]!r}: {hash(k)} != {hash(independent)}")
                    if x[independent] is not v:
                        failures.append(f"{k[:20]!r}: lookup by an equal str fails")
                    seen.append(k)
                    stack.append(v)
    # Every key of two characters or more is its own object (the shorter ones may be shared
    # one-character strs of the interpreter's).
    long_keys = [k for k in seen if len(k) >= 2]
    if len({id(k) for k in long_keys}) != len(long_keys):
        failures.append("a key object occurs twice")
    print("\n".join(failures[:20]) or "ok")
    """
)


@pytest.mark.parametrize("seed", ["0", "1", "4242", "random"])
def test_key_hashes_equal_the_interpreter_hash(seed):
    env = dict(os.environ, PYTHONHASHSEED=seed)
    done = subprocess.run([sys.executable, "-c", CHECK_SCRIPT], capture_output=True, text=True, env=env, timeout=120)
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == "ok"
