"""The installed `dralix` command, run as a user runs it: exit status, and the exact report of each
broken or unreadable file."""

import importlib.metadata
import os
import re
import subprocess
import sysconfig
from pathlib import Path

import pytest
from hypothesis import given, strategies as st

from dralix_cli.location import locate

COMMAND = Path(sysconfig.get_path("scripts")) / "dralix"

FILES = {
    "good.json": '{"a": [1, 2.5, "é"]}\n'.encode(),
    # CRLF line ends; the column counts characters, so "été" moves it by 3, not 5.
    "comma.json": '{\r\n  "été": [1, 2,],\r\n}\r\n'.encode(),
    "tabs.json": b'[\n\t"a",\n\t"b" "c"]',
    "eof.json": b"[1,\n",
    "empty.json": b"",
    "bom.json": b'\xef\xbb\xbf{"a": 1}',
    "nan.json": b"[NaN]",
    "control.json": b'["a\x01b"]',
    # Invalid UTF-8 is reported by the decoder at the string, past escapes; shown at the byte.
    "latin1.json": b'["ok", "caf\xe9"]',
    "escaped.json": b'["\\n\xff"]',
    # The decoder's offset falls inside the three-byte quotation mark; the line is shown whole.
    "quote.json": b"[1, 2\xe2\x80\x9d, 3]\n",
    # Wide characters and emoji take two cells each in a terminal.
    "wide.json": '{"名前": "値", 🎉: 1}\n'.encode(),
    # JSON Lines: each non-blank line is a document, with its own error.
    "rows.jsonl": b'{"a": 1}\n\n{"a": 2,}\n  \n[1, 2\n{"ok": true}\r\n',
    "empty.ndjson": b"\n",
    "a,b:c.json": b"",
    # Not decoding errors but the interpreter's, met while decoding: located all the same.
    "digits.json": b"[" + b"9" * 5000 + b"]",
    # A minified document: only a window of its one line is shown.
    "long.json": b"[" + b"1," * 50000 + b"x]",
}

WINDOW = "..." + "1," * 30

CASES = [
    # (arguments, standard input, exit status, standard output, standard error)
    (["check", "good.json"], None, 0, "", ""),
    (["check", "--verbose", "good.json", "-"], b"[]", 0, "good.json: ok\n<stdin>: ok\n",
     re.compile(r"checked 2 files, 2 documents, 24 bytes in \d+\.\d\d s\n")),
    # Every file is checked, whatever failed before it.
    (["check", "comma.json", "good.json", "tabs.json"], None, 1,
     "comma.json:2:16: expected a value, found ']' at /été/2\n"
     '      "été": [1, 2,],\n'
     "                   ^\n"
     "tabs.json:3:6: expected ',' or ']' after a list item, found '\"'\n"
     '    \t"b" "c"]\n'
     "    \t    ^\n", ""),
    (["check", "eof.json", "empty.json"], None, 1,
     # An unexpected end is shown just past the last character, not on the empty line after it.
     "eof.json:1:4: expected a value, found the end of the input at /1\n    [1,\n       ^\n"
     "empty.json:1:1: expected a value, found the end of the input\n    \n    ^\n", ""),
    (["check", "bom.json", "nan.json", "control.json"], None, 1,
     "bom.json:1:1: byte-order mark (U+FEFF) at the start of the file; JSON text must not begin with one\n"
     '    \ufffd{"a": 1}\n'
     "    ^\n"
     "nan.json:1:2: expected a value, found 'N' at /0\n    [NaN]\n     ^\n"
     "control.json:1:4: unescaped control character U+0001 in a string: write it as \\u0001 at /0\n"
     '    ["a\ufffdb"]\n'
     "       ^\n", ""),
    (["check", "latin1.json", "escaped.json"], None, 1,
     "latin1.json:1:12: invalid UTF-8 in string: byte 0xe9, invalid continuation byte at /1\n"
     '    ["ok", "caf\ufffd"]\n'
     "               ^\n"
     "escaped.json:1:5: invalid UTF-8 in string: byte 0xff, invalid start byte at /0\n"
     '    ["\\n\ufffd"]\n'
     "        ^\n", ""),
    (["check", "quote.json", "wide.json"], None, 1,
     "quote.json:1:6: expected ',' or ']' after a list item, found '\u201d'\n    [1, 2\u201d, 3]\n         ^\n"
     "wide.json:1:13: expected an object key (a string) after ',', found '🎉'\n"
     '    {"名前": "値", 🎉: 1}\n'
     "    " + " " * 15 + "^\n", ""),
    (["check", "--verbose", "rows.jsonl", "empty.ndjson"], None, 1,
     "rows.jsonl:3:9: expected an object key (a string) after ',', found '}'\n"
     '    {"a": 2,}\n'
     "            ^\n"
     "rows.jsonl:5:6: expected ',' or ']' after a list item, found the end of the input\n    [1, 2\n         ^\n"
     "empty.ndjson: ok\n", re.compile(r"checked 2 files, 4 documents, 44 bytes in .*\n")),
    # A .jsonl file as one document; standard input as JSON Lines.
    (["check", "--no-lines", "rows.jsonl"], None, 1,
     "rows.jsonl:3:1: expected the end of the document after its value, found '{'\n"
     '    {"a": 2,}\n    ^\n', ""),
    (["check", "--lines", "-"], b"[1]\n[2\n", 1,
     "<stdin>:2:3: expected ',' or ']' after a list item, found the end of the input\n    [2\n      ^\n", ""),
    # Commas and colons in a file name are escaped, as the annotation syntax needs.
    (["check", "--format=github", "rows.jsonl", "comma.json", "good.json", "a,b:c.json", "missing.json"], None, 1,
     "::error file=rows.jsonl,line=3,col=9::expected an object key (a string) after ',', found '}'\n"
     "::error file=rows.jsonl,line=5,col=6::expected ',' or ']' after a list item, found the end of the input\n"
     "::error file=comma.json,line=2,col=16::expected a value, found ']' at /été/2\n"
     "::error file=a%2Cb%3Ac.json,line=1,col=1::expected a value, found the end of the input\n"
     "::error file=missing.json::cannot read: No such file or directory\n", ""),
    # Valid JSON, which the syntax check accepts; decoding it for compact meets the interpreter's
    # digit limit, located all the same.
    (["check", "digits.json"], None, 0, "", ""),
    (["compact", "digits.json"], None, 1, "",
     re.compile(r"digits\.json:1:5002: Exceeds the limit \(4300 digits\) for integer string conversion.*\n"
                r"    \.\.\.9{60}\]\n {67}\^\n")),
    (["check", "long.json"], None, 1,
     f"long.json:1:100002: expected a value, found 'x' at /50000\n    {WINDOW}x]\n    {' ' * len(WINDOW)}^\n", ""),
    (["check", "-"], b"[1 2]", 1, "<stdin>:1:4: expected ',' or ']' after a list item, found '2'\n    [1 2]\n       ^\n", ""),
    # The documents of the first report, and an unterminated last line ending in CR LF or CR.
    (["check", "-"], b'{"a": [1, 2}', 1,
     "<stdin>:1:12: expected ',' or ']' after a list item, found '}' at /a\n    {\"a\": [1, 2}\n               ^\n", ""),
    (["check", "-"], b"tru}", 1, "<stdin>:1:4: expected \"true\", found '}' after 'tru'\n    tru}\n       ^\n", ""),
    (["check", "--lines", "-"], b"[1]\r\n[1, 2\r\n", 1,
     "<stdin>:2:6: expected ',' or ']' after a list item, found the end of the input\n    [1, 2\n         ^\n", ""),
    (["check", "-"], b"[1, 2\r", 1,
     "<stdin>:1:6: expected ',' or ']' after a list item, found the end of the input\n    [1, 2\n         ^\n", ""),
    # A bad \u escape whose four bytes cut a character: the escape, at its first bad digit.
    (["check", "-"], '["\\uab中"]'.encode(), 1,
     "<stdin>:1:7: expected four hexadecimal digits after '\\u', found '中' at /0\n"
     '    ["\\uab中"]\n'
     "          ^\n", ""),
    (["check", "missing.json", "."], None, 1,
     "missing.json: cannot read: No such file or directory\n.: cannot read: Is a directory\n", ""),
    pytest.param(["check", "locked.json"], None, 1, "locked.json: cannot read: Permission denied\n", "",
                 marks=pytest.mark.skipif(os.geteuid() == 0, reason="root reads any file")),
    (["compact", "good.json"], None, 0, '{"a":[1,2.5,"é"]}\n', ""),
    (["compact"], b' { "b" : [ true , null , -0.0 , 1E2 ] } ', 0, '{"b":[true,null,-0.0,100.0]}\n', ""),
    (["compact", "-"], b"[1,]", 1, "", "<stdin>:1:4: expected a value, found ']' at /1\n    [1,]\n       ^\n"),
    (["compact", "missing.json"], None, 1, "", "missing.json: cannot read: No such file or directory\n"),
]


def run(arguments, cwd, stdin=None):
    return subprocess.run([str(COMMAND), *arguments], cwd=cwd, input=stdin if stdin is not None else b"",
                          capture_output=True, timeout=60)


@pytest.fixture(scope="module")
def files(tmp_path_factory):
    root = tmp_path_factory.mktemp("files")
    for name, data in FILES.items():
        (root / name).write_bytes(data)
    (root / "locked.json").write_bytes(b"[]")
    (root / "locked.json").chmod(0)
    return root


def case_id(value):
    return " ".join(value) if isinstance(value, list) else "-"


@pytest.mark.parametrize("arguments, stdin, status, out, err", CASES, ids=case_id)
def test_command(files, arguments, stdin, status, out, err):
    done = run(arguments, files, stdin)
    stdout, stderr = done.stdout.decode(), done.stderr.decode()
    assert done.returncode == status, stdout + stderr
    if isinstance(out, re.Pattern):
        assert out.fullmatch(stdout), stdout
    else:
        assert stdout == out
    if isinstance(err, re.Pattern):
        assert err.fullmatch(stderr), stderr
    else:
        assert stderr == err


@pytest.mark.parametrize("arguments", [[], ["check"], ["compact", "a", "b"], ["frobnicate"], ["check", "--strict", "x"],
                                       ["check", "-j", "0", "x"]])
def test_usage_errors_exit_with_2(files, arguments):
    done = run(arguments, files)
    assert done.returncode == 2
    assert done.stdout == b""
    assert done.stderr.startswith(b"usage: dralix")


def test_version_and_help(files):
    version = run(["--version"], files)
    assert version.stdout.decode() == f"dralix {importlib.metadata.version('dralix')}\n"
    for arguments in (["--help"], ["check", "--help"], ["compact", "--help"]):
        shown = run(arguments, files)
        assert shown.returncode == 0 and shown.stdout.startswith(b"usage: dralix"), shown



# No control characters or byte-order marks, which are shown replaced, and lines short enough to
# be shown whole.
LINE_TEXT = st.text(st.characters(blacklist_categories=("Cc", "Cs"), blacklist_characters="\ufeff"), max_size=40)


@given(LINE_TEXT, st.data())
def test_a_well_formed_line_is_shown_as_it_is_wherever_the_offset_falls(text, data):
    line = text.encode()
    offset = data.draw(st.integers(0, len(line)))
    where = locate(line, offset)
    assert where.text == text
    # The column is that of the character holding the byte at the offset.
    assert where.column == len(line[:offset].decode("utf-8", "ignore")) + 1


def test_compact_takes_one_file(files):
    done = run(["compact", "good.json", "comma.json"], files)
    assert done.returncode == 2 and done.stdout == b""
    assert done.stderr.decode().endswith("error: compact takes one file, not 2: good.json comma.json\n")


LINES = st.lists(st.sampled_from([b"[1]", b"[1,]", b"[1,\r2]", b"", b" \r", b'{"a": "\\x"}', b"2 3", b"x" * 40, b"[" * 30]),
                 max_size=30)


@given(LINES, st.booleans(), st.lists(st.integers(1, 400), max_size=6))
def test_parts_of_a_file_report_what_the_whole_does(tmp_path_factory, lines, ended, cuts):
    # However a JSON Lines file is cut into parts, the parts' problems, shifted by the line feeds
    # of the parts before them, are the whole file's, and their sizes add up to the file's.
    from dralix_cli.checking import check_lines, shifted
    data = b"\n".join(lines) + (b"\n" if ended and lines else b"")
    path = tmp_path_factory.mktemp("parts") / "rows.jsonl"
    path.write_bytes(data)
    bounds = sorted({0, *(c for c in cuts if c < len(data)), len(data)})
    with open(path, "rb") as file:
        whole = check_lines("rows.jsonl", file)
    problems, line_feeds, documents, size = [], 0, 0, 0
    for start, stop in zip(bounds, bounds[1:]):
        with open(path, "rb") as file:
            file.seek(start)
            part = check_lines("rows.jsonl", file, start, stop)
        problems += [shifted(p, line_feeds) for p in part.problems]
        line_feeds += part.line_feeds
        documents += part.documents
        size += part.size
    assert problems == whole.problems
    assert (documents, size) == (whole.documents, len(data))


def test_parallel_checking_reports_in_file_and_line_order(tmp_path):
    # Large enough for worker processes, with errors in many parts of the large file.
    row = b'{"id": 12345, "text": "' + b"a" * 200 + b'"}\n'
    rows = [row] * 90_000
    for at in range(0, len(rows), 7_000):
        rows[at] = b'{"id": 1,}\n'
    (tmp_path / "big.jsonl").write_bytes(b"".join(rows))
    (tmp_path / "small.json").write_bytes(b"[1 2]")
    (tmp_path / "good.json").write_bytes(b"[]")
    arguments = ["check", "big.jsonl", "small.json", "missing.json", "good.json", "-v"]
    single = run([*arguments, "-j", "1"], tmp_path)
    several = run([*arguments, "-j", "3"], tmp_path)
    assert single.returncode == several.returncode == 1
    assert single.stdout == several.stdout
    shown = single.stdout.decode().splitlines()
    assert shown[0].startswith("big.jsonl:1:10: ") and shown[-2:] == ["missing.json: cannot read: No such file or directory", "good.json: ok"]
    assert [int(line.split(":")[1]) for line in shown if line.startswith("big.jsonl:")] == list(range(1, 90_001, 7_000))
    # No progress line when standard error is not a terminal: only the summary.
    for done in (single, several):
        assert re.fullmatch(rb"checked 4 files, 90002 documents, [\d,]+ bytes in \d+\.\d\d s\n", done.stderr)


def test_progress_is_shown_on_a_terminal_only(monkeypatch):
    import io
    from dralix_cli import Progress

    class Terminal(io.StringIO):
        def isatty(self):
            return True

    clock = iter(range(0, 100, 1))
    monkeypatch.setattr("dralix_cli.time.monotonic", lambda: next(clock))
    for stream, total, shown in ((Terminal(), 500 << 20, True), (io.StringIO(), 500 << 20, False), (Terminal(), 1 << 20, False)):
        progress = Progress(total, stream)
        progress.add(100 << 20)
        progress.close()
        assert bool(stream.getvalue()) == shown
        if shown:
            assert stream.getvalue().startswith("\rchecked 105 of 524 MB, ") and stream.getvalue().endswith("\r\x1b[K")


README_FILES = {
    "config.json": '{\n  "name": "x",\n  "été": [1, 2,],\n}\n'.encode(),
    "data/nan.json": b'{"a": NaN}\n',
    "events.jsonl": '{"a": 1}\n{"a": 2,}\n{"b": 3}\n["名前", "値" 1]\n'.encode(),
    "bom.json": b'\xef\xbb\xbf{"a": 1}',
}


def test_the_readme_shows_what_the_command_prints(tmp_path):
    readme = (Path(__file__).resolve().parent.parent / "README.md").read_text()
    block = re.search(r"```console\n\$ (dralix check .*?)\n(.*?)\$ echo \$\?\n(\d+)\n```", readme, re.S)
    command, shown, status = block.groups()
    (tmp_path / "data").mkdir()
    for name, data in README_FILES.items():
        (tmp_path / name).write_bytes(data)
    arguments = command.split()[1:]
    arguments[arguments.index("data/*.json")] = "data/nan.json"
    done = run(arguments, tmp_path)
    assert (done.stdout.decode(), done.returncode) == (shown, int(status))
