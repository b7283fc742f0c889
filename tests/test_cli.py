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
    (["check", "--verbose", "good.json", "-"], b"[]", 0, "good.json: ok\n<stdin>: ok\n", ""),
    # Every file is checked, whatever failed before it.
    (["check", "comma.json", "good.json", "tabs.json"], None, 1,
     "comma.json:2:16: expected a JSON value\n"
     '      "été": [1, 2,],\n'
     "                   ^\n"
     "tabs.json:3:7: expected list item\n"
     '    \t"b" "c"]\n'
     "    \t     ^\n", ""),
    (["check", "eof.json", "empty.json"], None, 1,
     "eof.json:2:1: unexpected EOF\n    \n    ^\n"
     "empty.json:1:1: unexpected EOF\n    \n    ^\n", ""),
    (["check", "bom.json", "nan.json", "control.json"], None, 1,
     "bom.json:1:1: byte-order mark (U+FEFF) at the start of the file; JSON text must not begin with one\n"
     '    \ufffd{"a": 1}\n'
     "    ^\n"
     "nan.json:1:2: expected a JSON value\n    [NaN]\n     ^\n"
     "control.json:1:4: unescaped control character in string\n"
     '    ["a\ufffdb"]\n'
     "       ^\n", ""),
    (["check", "latin1.json", "escaped.json"], None, 1,
     "latin1.json:1:12: invalid UTF-8 in string: byte 0xe9, invalid continuation byte\n"
     '    ["ok", "caf\ufffd"]\n'
     "               ^\n"
     "escaped.json:1:5: invalid UTF-8 in string: byte 0xff, invalid start byte\n"
     '    ["\\n\ufffd"]\n'
     "        ^\n", ""),
    (["check", "quote.json", "wide.json"], None, 1,
     "quote.json:1:6: expected list item\n    [1, 2\u201d, 3]\n         ^\n"
     "wide.json:1:13: expected map item\n"
     '    {"名前": "値", 🎉: 1}\n'
     "    " + " " * 15 + "^\n", ""),
    (["check", "--verbose", "rows.jsonl", "empty.ndjson"], None, 1,
     "rows.jsonl:3:9: expected map item\n"
     '    {"a": 2,}\n'
     "            ^\n"
     "rows.jsonl:5:6: unexpected EOF\n    [1, 2\n         ^\n"
     "empty.ndjson: ok\n", ""),
    # A .jsonl file as one document; standard input as JSON Lines.
    (["check", "--no-lines", "rows.jsonl"], None, 1,
     'rows.jsonl:3:1: expected EOF\n    {"a": 2,}\n    ^\n', ""),
    (["check", "--lines", "-"], b"[1]\n[2\n", 1, "<stdin>:2:3: unexpected EOF\n    [2\n      ^\n", ""),
    # Commas and colons in a file name are escaped, as the annotation syntax needs.
    (["check", "--format=github", "rows.jsonl", "comma.json", "good.json", "a,b:c.json", "missing.json"], None, 1,
     "::error file=rows.jsonl,line=3,col=9::expected map item\n"
     "::error file=rows.jsonl,line=5,col=6::unexpected EOF\n"
     "::error file=comma.json,line=2,col=16::expected a JSON value\n"
     "::error file=a%2Cb%3Ac.json,line=1,col=1::unexpected EOF\n"
     "::error file=missing.json::cannot read: No such file or directory\n", ""),
    (["check", "digits.json"], None, 1,
     re.compile(r"digits\.json:1:5002: Exceeds the limit \(4300 digits\) for integer string conversion.*\n"
                r"    \.\.\.9{60}\]\n {67}\^\n"), ""),
    (["check", "long.json"], None, 1,
     f"long.json:1:100002: expected a JSON value\n    {WINDOW}x]\n    {' ' * len(WINDOW)}^\n", ""),
    (["check", "-"], b"[1 2]", 1, "<stdin>:1:5: expected list item\n    [1 2]\n        ^\n", ""),
    (["check", "missing.json", "."], None, 1,
     "missing.json: cannot read: No such file or directory\n.: cannot read: Is a directory\n", ""),
    pytest.param(["check", "locked.json"], None, 1, "locked.json: cannot read: Permission denied\n", "",
                 marks=pytest.mark.skipif(os.geteuid() == 0, reason="root reads any file")),
    (["compact", "good.json"], None, 0, '{"a":[1,2.5,"é"]}\n', ""),
    (["compact"], b' { "b" : [ true , null , -0.0 , 1E2 ] } ', 0, '{"b":[true,null,-0.0,100.0]}\n', ""),
    (["compact", "-"], b"[1,]", 1, "", "<stdin>:1:4: expected a JSON value\n    [1,]\n       ^\n"),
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
    assert stderr == err


@pytest.mark.parametrize("arguments", [[], ["check"], ["compact", "a", "b"], ["frobnicate"], ["check", "--strict", "x"]])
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
