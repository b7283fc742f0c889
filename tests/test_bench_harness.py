"""The benchmark's harness survives what users feed it: documents nobody reads, and libraries that fail.

Nothing here measures speed; one round of a few milliseconds per library is enough to exercise the
paths that once stopped `make bench` without writing results.
"""

import importlib.util
import json
import sys
from pathlib import Path

import pytest

BENCH = Path(__file__).resolve().parent.parent / "bench"


@pytest.fixture(scope="module")
def run():
    spec = importlib.util.spec_from_file_location("bench_run", BENCH / "run.py")
    module = importlib.util.module_from_spec(spec)
    sys.modules["bench_run"] = module
    spec.loader.exec_module(module)
    return module


def test_unreadable_documents_are_skipped_with_a_reason(run, tmp_path):
    corpus = tmp_path / "corpus"
    corpus.mkdir()
    (corpus / "nan.json").write_text(json.dumps([1.5, float("nan")]))  # json.dump's default
    (corpus / "overflow.json").write_text("[1e400, 1]")
    (corpus / "broken.json").write_text('{"a": ')
    (corpus / "fine.json").write_text('{"a": [1, 2.5, "é"], "b": null}')
    out = tmp_path / "out"
    run.main(["--corpus", str(corpus), "--peers", "dralix,json", "--rounds", "1", "--warmup", "1",
              "--no-chart", "--out", str(out)])
    report = json.loads((out / "results.json").read_text())
    skipped = report["skipped"]
    assert sorted(skipped) == ["broken.json", "nan.json", "overflow.json"]
    assert "nan at [1]" in skipped["nan.json"] and "inf at [0]" in skipped["overflow.json"]
    assert "cannot decode" in skipped["broken.json"]
    for rows in report["sections"]["documents"]["results"].values():
        assert list(rows) == ["fine.json"]
        assert rows["fine.json"]["dralix"]["seconds"] > 0
    assert "nan.json" in (out / "results.md").read_text()


def test_a_failing_library_loses_its_cell_only(run):
    calls = 0

    def flaky(item):
        nonlocal calls
        calls += 1
        if calls > 3:
            raise MemoryError("gone")

    best, failures = run.time_interleaved({"steady": (len, [b"x"] * 4), "flaky": (flaky, [b"x"] * 4)},
                                          rounds=2, warmup=1)
    assert list(best) == ["steady"] and best["steady"] > 0
    assert failures == {"flaky": "MemoryError while timing: gone"}
    assert run.time_interleaved({}, rounds=3, warmup=1) == ({}, {})


def test_no_library_passing_the_check_skips_the_row(run):
    case, reason = run.prepare("lone surrogate", [b'"\\ud800"'])
    assert not reason
    dralix = run.load_peers(["dralix"])[0]
    row, notes = run.time_case("encode_bytes", case, [dralix], rounds=1, warmup=1, clock=run.CLOCKS["cpu"])
    assert row["dralix"]["seconds"] is None and "pickle" not in row
    assert notes[-1] == "lone surrogate, encode_bytes: skipped, no library passes the check"


@pytest.mark.parametrize(("times", "fastest"), [
    # "partial" reads one row only, where "full" is faster: ranking them by their means over
    # different rows (0.7 against about 0.9) would wrongly crown "partial".
    ({"full": [0.5, 1.2, 1.2], "partial": [0.7, None, None], "slow": [2, 2, 2]}, "full"),
    # On the one row they share, "partial" is faster: it wins that comparison and the one with "slow".
    ({"full": [0.9, 0.9, 0.9], "partial": [0.8, None, None], "slow": [2, 2, 2]}, "partial"),
])
def test_fastest_peer_compares_peers_on_the_rows_both_have(run, times, fastest):
    rows = {f"row{i}": {"dralix": {"seconds": 1.0}} | {name: {"seconds": values[i]} for name, values in times.items()}
            for i in range(3)}
    summary = run.summarize(rows, ["dralix", *times])
    assert summary["fastest_peer"] == fastest
    expected_rows = sum(value is not None for value in times[fastest])
    assert summary["fastest_peer_ratio"]["rows"] == expected_rows


def test_unshared_copies_keys_and_keeps_values(run):
    value = json.loads('[{"key": "value", "n": [1.5, -0.0]}, {"key": "other", "n": []}]')
    assert next(iter(value[0])) is next(iter(value[1]))  # the standard library shares keys
    copy = run.unshared(value)
    assert run.difference(copy, value) == ""
    assert next(iter(copy[0])) is not next(iter(copy[1]))


def test_cold_encoding_gets_new_strs_for_every_sample(run, tmp_path):
    value = run.unshared(json.loads('{"name": "caf\\u00e9", "tags": ["a\\u4e2d", "b"], "n": 1}'))
    fresh = run.Fresh([value])
    first, second = fresh.make()[0], fresh.make()[0]
    assert run.difference(first, value) == "" and run.difference(second, value) == ""
    def strs(v):  # one-character strs are the interpreter's shared ones
        return {id(s) for s in (v["name"], *v["tags"], *v) if len(s) > 1}
    assert not strs(first) & (strs(value) | strs(second))
    # Encoded once each: the timing loop takes every copy in a single pass.
    seen = []
    best, failures = run.time_interleaved({"count": (seen.append, fresh)}, rounds=3, warmup=1)
    assert failures == {} and "count" in best and len({id(v) for v in seen}) == len(seen) == 4

    corpus = tmp_path / "corpus"
    corpus.mkdir()
    (corpus / "text.json").write_text(json.dumps(value))
    out = tmp_path / "out"
    run.main(["--corpus", str(corpus), "--sections", "cold", "--peers", "dralix,json", "--rounds", "1",
              "--warmup", "1", "--no-chart", "--out", str(out)])
    results = json.loads((out / "results.json").read_text())["sections"]["cold"]["results"]
    assert sorted(results) == ["encode_bytes", "encode_str"]
    assert results["encode_str"]["text.json"]["json"]["seconds"] > 0
