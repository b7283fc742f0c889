"""The `dralix` command: strict checking and compacting of JSON files from the shell.

    dralix check FILE...     report every file that is not strict JSON, by line and column
    dralix compact [FILE]    write the compact form of one document to standard output

`check --lines` (the default for .jsonl and .ndjson files) checks each non-blank line as a
document; `check --format=github` prints GitHub Actions annotations; `check -j N` checks in N
processes. `-` names standard input. Exit status: 0 when every file was read and is strict JSON,
1 when one was not, 2 for a usage error.
"""

from __future__ import annotations

import argparse
import os
import sys
import time
from collections.abc import Callable
from typing import TextIO

import dralix
from dralix_cli.checking import Outcome, check_part, problem_of, read_problem, run_part, shifted
from dralix_cli.report import PRINTERS, Problem, print_text, shown_name

__all__ = ["main"]

# Files of these suffixes hold one document per line (JSON Lines, NDJSON) unless --no-lines.
LINES_SUFFIXES = (".jsonl", ".ndjson")
# Below this much input in all, starting worker processes costs more than it saves (a pre-commit
# run over a few files is checked in the command's own process).
PARALLEL_MIN = 16 << 20
# A JSON Lines file is split into parts of about this size for the workers, so that the parts of
# one large file keep every worker busy.
PART_MIN, PART_MAX = 4 << 20, 32 << 20
# Inputs above this size show a progress line on a terminal.
PROGRESS_MIN = 100 << 20


class Progress:
    """A line on standard error, rewritten at most five times a second: bytes done and rate."""

    def __init__(self, total: int, stream: TextIO):
        self.total, self.stream = total, stream
        self.on = total > PROGRESS_MIN and stream.isatty()
        self.done = 0
        self.started = self.shown = time.monotonic()

    def add(self, size: int) -> None:
        self.done += size
        now = time.monotonic()
        if self.on and now - self.shown >= 0.2:
            self.shown = now
            rate = self.done / max(now - self.started, 1e-9)
            self.stream.write(f"\rchecked {self.done / 1e6:,.0f} of {self.total / 1e6:,.0f} MB, "
                              f"{rate / 1e6:,.0f} MB/s")
            self.stream.flush()

    def close(self) -> None:
        if self.on and self.shown != self.started:
            self.stream.write("\r\x1b[K")
            self.stream.flush()


def file_size(name: str) -> int:
    if name == "-":
        return 0
    try:
        return os.stat(name).st_size
    except OSError:
        return 0


def parts_of(name: str, lines: bool, size: int, jobs: int) -> list[tuple]:
    """The parts in which file `name` is checked, in order."""
    if not lines or jobs == 1 or name == "-" or size <= PART_MIN:
        return [(name, lines)]
    step = min(PART_MAX, max(PART_MIN, size // (4 * jobs)))
    return [(name, lines, start, min(start + step, size)) for start in range(0, size, step)]


def start_method() -> str:
    import multiprocessing
    import threading

    # Forking copies the command's state as it is, at no start-up cost; it is safe while this
    # process runs no other thread (none holds a lock the child would inherit taken).
    if "fork" in multiprocessing.get_all_start_methods() and threading.active_count() == 1:
        return "fork"
    return "spawn"


def outcomes(files: list[str], lines: bool | None, jobs: int, progress_stream: TextIO):
    """Each file with the outcomes of its parts, in order, as they become known."""
    plan = []
    for name in files:
        by_line = lines if lines is not None else name.lower().endswith(LINES_SUFFIXES)
        size = file_size(name)
        plan.append((name, size, parts_of(name, by_line, size, jobs)))
    total = sum(size for _, size, _ in plan)
    progress = Progress(total, progress_stream)
    count = sum(len(parts) for _, _, parts in plan)
    try:
        if jobs == 1 or count == 1 or total < PARALLEL_MIN:
            for name, _, parts in plan:
                done = []
                for part in parts:
                    # A part by lines tells its progress block by block, a document when done.
                    done.append(check_part(*part, progress=progress.add if part[1] else None))
                    if not part[1]:
                        progress.add(done[-1].size)
                yield name, done
            return
        # Imported only here: a pre-commit run over a few files never pays for it.
        import multiprocessing
        from concurrent.futures import ProcessPoolExecutor

        context = multiprocessing.get_context(start_method())
        with ProcessPoolExecutor(min(jobs, count), mp_context=context) as pool:
            futures = [(name, [pool.submit(run_part, part) for part in parts]) for name, _, parts in plan]
            for name, pending in futures:
                done = []
                for future in pending:
                    done.append(future.result())
                    progress.add(done[-1].size)
                yield name, done
    finally:
        progress.close()


def check(files: list[str], lines: bool | None, show: Callable[[Problem, TextIO], None],
          verbose: bool, jobs: int) -> int:
    failed = False
    started = time.monotonic()
    documents = size = 0
    for name, parts in outcomes(files, lines, jobs, sys.stderr):
        lines_before = 0
        ok = True
        for outcome in parts:
            for problem in outcome.problems:
                show(shifted(problem, lines_before), sys.stdout)
                ok = False
            lines_before += outcome.line_feeds
            documents += outcome.documents
            size += outcome.size
        if ok and verbose:
            print(f"{shown_name(name)}: ok")
        failed |= not ok
    if verbose:
        sys.stdout.flush()
        took = time.monotonic() - started
        print(f"checked {len(files)} file{'s' * (len(files) != 1)}, {documents} document"
              f"{'s' * (documents != 1)}, {size:,} bytes in {took:.2f} s", file=sys.stderr)
    return 1 if failed else 0


def read(name: str) -> bytes:
    if name == "-":
        return sys.stdin.buffer.read()
    with open(name, "rb") as file:
        return file.read()


def compact(name: str) -> int:
    try:
        data = read(name)
    except OSError as error:
        print_text(read_problem(name, error), sys.stderr)
        return 1
    try:
        value = dralix.loadb(data)
    except (ValueError, MemoryError) as error:
        # The syntax check explains a syntax error; what it accepts and loadb does not (an integer
        # beyond the interpreter's digit limit) is reported as loadb says.
        try:
            dralix.Fragment(data)
        except ValueError as syntax_error:
            error = syntax_error
        print_text(problem_of(name, data, 1, error), sys.stderr)
        return 1
    # Whatever loadb returns can be written back: finite floats, strings without lone surrogates,
    # integers within the digit limit.
    text = dralix.dumpb(value)
    sys.stdout.flush()
    sys.stdout.buffer.write(text + b"\n")
    sys.stdout.buffer.flush()
    return 0


def cores() -> int:
    """The cores this process may run on (fewer than the machine's under taskset or a container's
    CPU set)."""
    if hasattr(os, "sched_getaffinity"):
        return len(os.sched_getaffinity(0)) or 1
    return os.cpu_count() or 1


def positive(text: str) -> int:
    try:
        value = int(text)
    except ValueError:
        value = 0
    if value < 1:
        raise argparse.ArgumentTypeError(f"expected a positive number of jobs, not {text!r}")
    return value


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
        description="Check each file strictly, with the module's syntax check (no object is "
        "built, so memory stays small: a document costs its own size, JSON Lines a block of lines). "
        "For a broken one print FILE:LINE:COLUMN: what was expected, found what, and the JSON "
        "Pointer of the value being read, then the offending line with a caret under the culprit "
        "(columns count characters; the caret allows two cells for wide characters), and go on "
        "with the next file. Files that are fine print nothing unless --verbose. Invalid UTF-8 is "
        "reported at the offending byte, and a file that begins with a byte-order mark as such: "
        "strict JSON has none. On a terminal, inputs over 100 MB show a progress line.",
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
    checker.add_argument("-v", "--verbose", action="store_true",
                         help="also name each file that is fine, and end with a summary on standard "
                         "error: files, documents, bytes and time")
    checker.add_argument("-j", "--jobs", type=positive, default=cores(), metavar="N",
                         help="check in N processes at once: several files, and the parts of a large "
                         "JSON Lines file (default: the cores this process may use, %(default)s here); 1 checks "
                         "in this process alone. Small inputs are always checked in this process")
    compacter = commands.add_parser(
        "compact",
        help="write the compact form of one document to standard output",
        usage="%(prog)s [-h] [FILE]",
        description="Decode one document strictly and write it back with no whitespace, followed "
        "by a newline. Errors are reported as by check, on standard error.",
    )
    # Any number is taken, so that more than one is told apart from an unknown argument.
    compacter.add_argument("file", nargs="*", metavar="FILE",
                           help="a JSON file, or - (the default) for standard input")
    top.set_defaults(compacter=compacter)
    return top


def main(argv: list[str] | None = None) -> int:
    arguments = parser().parse_args(argv)
    # A file name or a shown line that the terminal's encoding cannot hold must not end the run.
    for stream in (sys.stdout, sys.stderr):
        if hasattr(stream, "reconfigure"):
            stream.reconfigure(errors="backslashreplace")
    try:
        if arguments.command == "check":
            return check(arguments.files, arguments.lines, PRINTERS[arguments.format], arguments.verbose,
                         arguments.jobs)
        if len(arguments.file) > 1:
            arguments.compacter.error(f"compact takes one file, not {len(arguments.file)}: "
                                      + " ".join(arguments.file))
        return compact(arguments.file[0] if arguments.file else "-")
    except BrokenPipeError:
        # The reader went away (`dralix compact big.json | head`): stop quietly, and keep the
        # interpreter's final flush from failing again on the closed pipe.
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, sys.stdout.fileno())
        return 1
