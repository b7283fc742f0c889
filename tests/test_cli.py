"""The installed `dralix` command, run as a user runs it: exit status, and the exact report of each
broken or unreadable file."""

import importlib.metadata
import os
import re
import subprocess
import sysconfig
from pathlib import Path

import pytest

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
    # Not decoding errors but the interpreter's, met while decoding: located all the same.
    "latin1.json": b'["ok", "caf\xe9"]',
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
     "bom.json:1:1: expected a JSON value\n"
     '    \ufffd{"a": 1}\n'
     "    ^\n"
     "nan.json:1:2: expected a JSON value\n    [NaN]\n     ^\n"
     "control.json:1:4: unescaped control character in string\n"
     '    ["a\ufffdb"]\n'
     "       ^\n", ""),
    (["check", "latin1.json"], None, 1,
     "latin1.json:1:14: invalid UTF-8 in string: byte 0xe9, unexpected end of data\n"
     '    ["ok", "caf\ufffd"]\n'
     "                 ^\n", ""),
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

