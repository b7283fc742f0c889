"""The benchmark's harness survives what users feed it: documents nobody reads, and libraries that fail.

Nothing here measures speed; one round of a few milliseconds per library is enough to exercise the
paths that once stopped `make bench` without writing results.
"""

import importlib.util
import json
import subprocess
import sys
import sysconfig
import tomllib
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


def test_peer_install_logs_are_kept_per_peer(tmp_path):
    # A stand-in for the venv's interpreter: pip fails for one peer, as for a peer with no wheel.
    fake = tmp_path / "python"
    fake.write_text(f"#!{sys.executable}\n" + '''import os, sys
if sys.argv[1:3] == ["-m", "pip"]:
    print("pip output for", sys.argv[-1])
    sys.exit(1 if sys.argv[-1] == "yyjson" else 0)
os.execv(sys.executable, [sys.executable, *sys.argv[1:]])
''')
    fake.chmod(0o755)
    logs = tmp_path / "logs"
    result = subprocess.run([str(BENCH.parent / "tools" / "bench_peers.sh"), str(fake), str(logs)],
                            capture_output=True, text=True, check=True)
    peers = tomllib.loads((BENCH.parent / "pyproject.toml").read_text())["project"]["optional-dependencies"]["bench"]
    assert sorted(p.name for p in logs.iterdir()) == sorted(f"bench-pip-{peer}.log" for peer in peers)
    for peer in peers:
        assert (logs / f"bench-pip-{peer}.log").read_text() == f"pip output for {peer}\n"
    assert result.stdout.splitlines() == [
        f"=== yyjson has no wheel for Python {sys.version_info[0]}.{sys.version_info[1]}"
        f"{'t' if sysconfig.get_config_var('Py_GIL_DISABLED') else ''}; the benchmark runs without it "
        f"(pip's output: {logs}/bench-pip-yyjson.log)"]


def latin1_decoder(text):
    data = text if isinstance(text, bytes) else text.encode("utf-8")
    return json.loads(data.decode("latin-1"))


@pytest.mark.parametrize(("peer", "direction", "text", "cause"), [
    # Strings read as Latin-1 from bytes and from str: the cause is named, with the first character.
    (dict(decode=latin1_decoder), "decode", '{"k": "x名y"}', "e.g. 'å\\x90\\x8d' for '名'"),
    (dict(decode=latin1_decoder), "decode", '{"é": 1}', "e.g. 'Ã©' for 'é'"),
    # From bytes only: not the same fault, so no cause is claimed.
    (dict(decode=lambda t: latin1_decoder(t) if isinstance(t, bytes) else json.loads(t)), "decode", '["é"]', ""),
    (dict(decode=lambda t: [json.loads(t)]), "decode", '"é"', ""),
    (dict(decode=lambda t: latin1_decoder(t) if isinstance(t, bytes) else int("str refused")), "decode", '["é"]', ""),
    # A top-level str taken as JSON text to re-encode, as yyjson's dumps does.
    (dict(encode_str=lambda v: json.dumps(json.loads(v) if isinstance(v, str) else v)), "encode_str", '"short"',
     "takes a top-level str as JSON text to parse"),
    (dict(encode_str=lambda v: 1 / 0), "encode_str", '"short"', ""),
])
def test_a_failed_check_names_the_cause_it_can_show(run, peer, direction, text, cause):
    case, _ = run.prepare("row", [text.encode()])
    failure, found = run.check(run.Peer("peer", **peer), direction, case)
    assert failure
    assert (cause in found) if cause else found == ""


def test_the_run_ends_with_the_summary_table(run, tmp_path, capsys):
    corpus = tmp_path / "corpus"
    corpus.mkdir()
    (corpus / "a.json").write_text('{"a": [1, 2.5, "é"], "b": null}')
    (corpus / "b.json").write_text('["x", 1]')
    run.main(["--corpus", str(corpus), "--peers", "dralix,json", "--rounds", "1", "--warmup", "1",
              "--no-chart", "--out", str(tmp_path / "out")])
    lines = capsys.readouterr().out.splitlines()
    start = next(i for i, line in enumerate(lines) if line.startswith("summary:"))
    header, *rows = lines[start + 1:]
    assert header.split()[:5] == ["section", "direction", "rows", "dralix", "json"]
    # The table is the last thing printed: one row per direction, dralix's time then json's ratio.
    assert [row.split()[:5] for row in rows] == [["documents", "decode", "2", *rows[0].split()[3:5]],
                                                 ["documents", "encode", "to", "str", "2"],
                                                 ["documents", "encode", "to", "bytes", "2"]]
    assert rows[1].split()[5:7] and float(rows[1].split()[7]) > 0
    markdown = (tmp_path / "out" / "results.md").read_text()
    assert "| section | direction | rows | dralix | json | fastest peer | rows where a peer is ahead |" in markdown


def test_n_a_notes_group_a_peers_rows_by_cause(run):
    latin = run.LATIN1.format(example="'Ã©' for 'é'")
    other = run.LATIN1.format(example="'Ã¶' for 'ö'")
    rows = {"d1": {"peer": {"seconds": None, "problem": "differs", "cause": latin}},
            "d2": {"peer": {"seconds": None, "problem": "differs", "cause": other}},
            "d3": {"peer": {"seconds": None, "problem": "TypeError: no"}, "pickle": {"seconds": None, "problem": "x"}}}
    report = {"sections": {"documents": {"name": "documents", "results": {"decode": rows}}},
              "libraries": {"peer": "1.0", "gone": "not installed (no module)", "pickle": "floor"}}
    assert run.na_notes(report) == [
        f"peer 1.0 n/a on 2 rows (documents decode: d1; documents decode: d2): {latin}",
        "peer 1.0 n/a on 1 row (documents decode: d3): TypeError: no",
        "gone: not installed (no module)",
    ]


@pytest.fixture(scope="module")
def threads():
    sys.path.insert(0, str(BENCH))
    try:
        import threads as module
    finally:
        sys.path.remove(str(BENCH))
    return module


def test_a_library_whose_import_turns_the_gil_on_is_left_out(threads, monkeypatch):
    states = iter(["GIL disabled", "GIL enabled"])
    monkeypatch.setattr(threads, "gil_state", lambda: next(states))
    result = threads.measure("json", [("one.json", b"[1]")], seconds=0.001, rounds=1)
    assert result == {"excluded": "importing it turned the GIL on (sys._is_gil_enabled() is True after the import): "
                                  "it does not declare itself safe without the GIL"}


def test_threads_measure_every_way_and_count(threads, monkeypatch):
    monkeypatch.setattr(threads, "thread_counts", lambda: [1, 2])
    result = threads.measure("dralix", [("one.json", b'{"a": [1, "\\u00e9"]}')], seconds=0.001, rounds=1)
    figures = result["results"]["one.json"]
    assert sorted(figures) == sorted([*threads.MODES, threads.GC_OFF])
    assert all(sorted(by_count) == [1, 2] and all(v > 0 for v in by_count.values()) for by_count in figures.values())
    assert result["notes"] == []
