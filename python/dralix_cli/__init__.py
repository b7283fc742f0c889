"""The `dralix` command: strict checking and compacting of JSON files from the shell.

    dralix check FILE...     report every file that is not strict JSON, by line and column
    dralix compact [FILE]    write the compact form of one document to standard output

`-` names standard input. Exit status: 0 when every file was read and decoded, 1 when one was
not, 2 for a usage error.
"""

from __future__ import annotations

import argparse
import os
import re
import sys
from typing import TextIO

import dralix

__all__ = ["main"]

# Decoding failures carry their byte offset in this note; so do the interpreter's own failures
# met while decoding (a string that is not UTF-8, an integer past the digit limit).
LOCATION_NOTE = re.compile(r"at input location (\d+)\Z")

# Characters of the offending line shown on each side of the error: minified documents are one
# line of megabytes.
CONTEXT = 60

# Control characters in the shown line would act on the terminal, and a byte-order mark (which
# strict JSON refuses) would be invisible; each becomes one visible character, so the caret stays
# aligned. Tabs are kept and repeated in the caret line.
VISIBLE = {code: "\ufffd" for code in [*range(0x20), 0x7F, 0xFEFF] if code != 0x09}


def display_name(name: str) -> str:
    return "<stdin>" if name == "-" else name


def read(name: str) -> bytes:
    if name == "-":
        return sys.stdin.buffer.read()
    with open(name, "rb") as file:
        return file.read()


def error_offset(error: BaseException) -> int | None:
    for note in getattr(error, "__notes__", ()):
        match = LOCATION_NOTE.match(note) if isinstance(note, str) else None
        if match:
            return int(match.group(1))
    return None


def message_of(error: BaseException) -> str:
    if isinstance(error, UnicodeDecodeError):
        # The codec's own text counts positions inside the string's content, which would only
        # confuse next to a line and column of the file.
        return f"invalid UTF-8 in string: byte 0x{error.object[error.start]:02x}, {error.reason}"
    return str(error) or type(error).__name__


def locate(data: bytes, offset: int) -> tuple[int, int, str, str]:
    """Line and column (1-based, the column counted in characters) of byte `offset`, the text of
    that line and a caret line pointing at the column.

    Only the bytes of that line are decoded, and the line break search starts at the offset, so
    a broken multi-megabyte file costs one pass over it, not one per line.
    """
    offset = min(offset, len(data))
    start = data.rfind(b"\n", 0, offset) + 1
    end = data.find(b"\n", offset)
    if end < 0:
        end = len(data)
    line = data.count(b"\n", 0, start) + 1
    # Lenient decoding: the file may be broken exactly because it is not UTF-8.
    before = data[start:offset].decode("utf-8", "replace")
    after = data[offset:end].decode("utf-8", "replace").removesuffix("\r")
    column = len(before) + 1
    if len(before) > CONTEXT:
        before = "..." + before[-CONTEXT:]
    if len(after) > CONTEXT:
        after = after[:CONTEXT] + "..."
    before = before.translate(VISIBLE)
    text = before + after.translate(VISIBLE)
    caret = "".join("\t" if char == "\t" else " " for char in before) + "^"
    return line, column, text, caret


def report(name: str, data: bytes, error: BaseException, out: TextIO) -> None:
    offset = error_offset(error)
    if offset is None:
        print(f"{display_name(name)}: {message_of(error)}", file=out)
        return
    line, column, text, caret = locate(data, offset)
    print(f"{display_name(name)}:{line}:{column}: {message_of(error)}", file=out)
    print(f"    {text}", file=out)
    print(f"    {caret}", file=out)


def decode(name: str, out: TextIO) -> tuple[bool, object]:
    """Reads and decodes one file; on failure reports it to `out` and returns (False, None)."""
    try:
        data = read(name)
    except OSError as error:
        print(f"{display_name(name)}: cannot read: {error.strerror or error}", file=out)
        return False, None
    try:
        return True, dralix.loadb(data)
    except (ValueError, MemoryError) as error:
        report(name, data, error, out)
        return False, None


def check(files: list[str], verbose: bool) -> int:
    failed = False
    for name in files:
        ok = decode(name, sys.stdout)[0]  # the decoded document is dropped at once
        if ok and verbose:
            print(f"{display_name(name)}: ok")
        failed |= not ok
    return 1 if failed else 0


def compact(name: str) -> int:
    ok, value = decode(name, sys.stderr)
    if not ok:
        return 1
    # Whatever loadb returns can be written back: finite floats, strings without lone surrogates,
    # integers within the digit limit.
    text = dralix.dumpb(value)
    sys.stdout.flush()
    sys.stdout.buffer.write(text + b"\n")
    sys.stdout.buffer.flush()
    return 0


def parser() -> argparse.ArgumentParser:
    top = argparse.ArgumentParser(
        prog="dralix",
        description="Strict JSON (RFC 8259 and nothing more) from the shell.",
        epilog="Exit status: 0 if every file is strict JSON, 1 if one is not or cannot be read, "
        "2 for a usage error.",
    )
    top.add_argument("--version", action="version", version=f"%(prog)s {dralix.__version__}")
    commands = top.add_subparsers(dest="command", required=True, metavar="COMMAND")
    checker = commands.add_parser(
        "check",
        help="report each file that is not strict JSON, with its line and column",
        description="Decode each file strictly. For a broken one print FILE:LINE:COLUMN: message "
        "and the offending line with a caret under the position (columns count characters), then "
        "go on with the next file. Files that are fine print nothing unless --verbose.",
    )
    checker.add_argument("files", nargs="+", metavar="FILE", help="a JSON file, or - for standard input")
    checker.add_argument("-v", "--verbose", action="store_true", help="also name each file that is fine")
    compacter = commands.add_parser(
        "compact",
        help="write the compact form of one document to standard output",
        description="Decode one document strictly and write it back with no whitespace, followed "
        "by a newline. Errors are reported as by check, on standard error.",
    )
    compacter.add_argument("file", nargs="?", default="-", metavar="FILE",
                           help="a JSON file, or - (the default) for standard input")
    return top


def main(argv: list[str] | None = None) -> int:
    arguments = parser().parse_args(argv)
    # A file name or a shown line that the terminal's encoding cannot hold must not end the run.
    for stream in (sys.stdout, sys.stderr):
        if hasattr(stream, "reconfigure"):
            stream.reconfigure(errors="backslashreplace")
    try:
        if arguments.command == "check":
            return check(arguments.files, arguments.verbose)
        return compact(arguments.file)
    except BrokenPipeError:
        # The reader went away (`dralix compact big.json | head`): stop quietly, and keep the
        # interpreter's final flush from failing again on the closed pipe.
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, sys.stdout.fileno())
        return 1
