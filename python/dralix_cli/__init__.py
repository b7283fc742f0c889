"""The `dralix` command: strict checking and compacting of JSON files from the shell.

    dralix check FILE...     report every file that is not strict JSON, by line and column
    dralix compact [FILE]    write the compact form of one document to standard output

`check --lines` (the default for .jsonl and .ndjson files) checks each non-blank line as a
document; `check --format=github` prints GitHub Actions annotations. `-` names standard input. Exit status: 0 when every file was read and decoded, 1 when one was
not, 2 for a usage error.
"""

from __future__ import annotations

import argparse
import os
import sys
from collections.abc import Callable, Iterator
from typing import TextIO

import dralix
from dralix_cli.location import (BOM, BOM_MESSAGE, error_offset, first_invalid_utf8, is_invalid_utf8,
                                 locate)
from dralix_cli.report import PRINTERS, Problem, print_text, shown_name

__all__ = ["main"]

# Files of these suffixes hold one document per line (JSON Lines, NDJSON) unless --no-lines.
LINES_SUFFIXES = (".jsonl", ".ndjson")
# What JSON counts as whitespace; a line of nothing else is not a document.
JSON_WHITESPACE = b" \t\r"


def read(name: str) -> bytes:
    if name == "-":
        return sys.stdin.buffer.read()
    with open(name, "rb") as file:
        return file.read()


def read_problem(name: str, error: OSError) -> Problem:
    return Problem(name, f"cannot read: {error.strerror or error}", None)


def problem_of(name: str, document: bytes, first_line: int, error: BaseException) -> Problem:
    """The report of `error`, raised while decoding `document`, whose first line is line
    `first_line` of file `name`."""
    offset = error_offset(error)
    if offset is None:
        return Problem(name, str(error) or type(error).__name__, None)
    message = str(error)
    if is_invalid_utf8(error):
        found = first_invalid_utf8(document, offset)
        if found is not None:
            offset, message = found
    elif offset == 0 and first_line == 1 and document.startswith(BOM):
        message = BOM_MESSAGE
    return Problem(name, message, locate(document, offset, first_line))


def decode(name: str, document: bytes, first_line: int = 1) -> tuple[object, Problem | None]:
    try:
        return dralix.loadb(document), None
    except (ValueError, MemoryError) as error:
        return None, problem_of(name, document, first_line, error)


def documents(data: bytes, lines: bool) -> Iterator[tuple[bytes, int]]:
    """Each document of a file with the number of its first line."""
    if not lines:
        yield data, 1
        return
    for number, line in enumerate(data.split(b"\n"), 1):
        if line.strip(JSON_WHITESPACE):
            yield line, number


def check(files: list[str], lines: bool | None, show: Callable[[Problem, TextIO], None],
          verbose: bool) -> int:
    failed = False
    for name in files:
        try:
            data = read(name)
        except OSError as error:
            show(read_problem(name, error), sys.stdout)
            failed = True
            continue
        by_line = lines if lines is not None else name.lower().endswith(LINES_SUFFIXES)
        ok = True
        for document, first_line in documents(data, by_line):
            problem = decode(name, document, first_line)[1]  # the decoded document is dropped at once
            if problem is not None:
                show(problem, sys.stdout)
                ok = False
        if ok and verbose:
            print(f"{shown_name(name)}: ok")
        failed |= not ok
    return 1 if failed else 0


def compact(name: str) -> int:
    try:
        data = read(name)
    except OSError as error:
        print_text(read_problem(name, error), sys.stderr)
        return 1
    value, problem = decode(name, data)
    if problem is not None:
        print_text(problem, sys.stderr)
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
        "and the offending line with a caret under the position (columns count characters; the "
        "caret allows two cells for wide characters), then go on with the next file. Files that "
        "are fine print nothing unless --verbose. Invalid UTF-8 is reported at the offending byte, "
        "and a file that begins with a byte-order mark as such: strict JSON has none.",
    )
    checker.add_argument("files", nargs="+", metavar="FILE", help="a JSON file, or - for standard input")
    checker.add_argument("--lines", action=argparse.BooleanOptionalAction, default=None,
                         help="check each non-blank line as a document of its own (JSON Lines), "
                         "reporting every broken line; the default for files ending in .jsonl or "
                         ".ndjson, --no-lines turns it off")
    checker.add_argument("--format", choices=PRINTERS, default="text",
                         help="text (the default): FILE:LINE:COLUMN: message, the line and a caret; "
                         "github: one GitHub Actions annotation per error, "
                         "::error file=FILE,line=LINE,col=COLUMN::message")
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
            return check(arguments.files, arguments.lines, PRINTERS[arguments.format], arguments.verbose)
        return compact(arguments.file)
    except BrokenPipeError:
        # The reader went away (`dralix compact big.json | head`): stop quietly, and keep the
        # interpreter's final flush from failing again on the closed pipe.
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, sys.stdout.fileno())
        return 1
