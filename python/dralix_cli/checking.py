"""Checking files with the module's syntax check, which builds no object: a document as one `bytes`
read whole, JSON Lines in blocks whatever the file's size. The pieces here run in the command's
process or in a worker process alike."""

from __future__ import annotations

import dataclasses
import sys
from collections.abc import Callable
from dataclasses import dataclass

import dralix
from dralix_cli.location import BOM, BOM_MESSAGE, error_offset, locate
from dralix_cli.report import Problem

# What JSON counts as whitespace on a line; a line of nothing else is not a document.
JSON_WHITESPACE = b" \t\r"
# JSON Lines are read in blocks of this size: a block and its lines are all a check holds, unless
# one line is longer.
BLOCK = 512 << 10


@dataclass
class Outcome:
    """What checking a file, or a part of one, found. Line numbers of the problems count from the
    part's first line; `line_feeds` says how many lines the part ended, for the parts after it."""
    problems: list[Problem]
    line_feeds: int = 0
    documents: int = 0
    size: int = 0


def shifted(problem: Problem, lines: int) -> Problem:
    if problem.where is None or lines == 0:
        return problem
    return dataclasses.replace(problem, where=dataclasses.replace(problem.where, line=problem.where.line + lines))


def problem_of(name: str, document: bytes, first_line: int, error: BaseException) -> Problem:
    """The report of `error`, raised for `document`, whose first line is line `first_line` of file
    `name`: at the culprit and in the place's terms when the re-reading agrees with the module,
    otherwise at the module's own offset with its own message."""
    offset = error_offset(error)
    if offset is None:
        return Problem(name, str(error) or type(error).__name__, None)
    # Imported on the first failure only.
    from dralix_cli.explain import KINDS, diagnose

    message, culprit = str(error), offset
    kind = KINDS.get(message) if type(error) is ValueError else None
    if offset == 0 and first_line == 1 and document.startswith(BOM):
        message = BOM_MESSAGE
    elif kind is not None:
        finding = diagnose(document, offset)
        if finding is not None and (finding.kind, finding.position) == (kind, offset):
            culprit, message = finding.culprit, finding.message
            if finding.string_start is not None:
                start = locate(document, finding.string_start, first_line)
                message += f" (the string starts at {start.line}:{start.column})"
    return Problem(name, message, locate(document, culprit, first_line))


def check_document(name: str, document: bytes) -> Outcome:
    try:
        dralix.Fragment(document)
    except (ValueError, MemoryError) as error:
        return Outcome([problem_of(name, document, 1, error)], documents=1, size=len(document))
    return Outcome([], documents=1, size=len(document))


def check_block_lines(name: str, lines: list[bytes], first_line: int, outcome: Outcome) -> None:
    """Checks each non-blank line of `lines`, the first being line `first_line`."""
    fragment = dralix.Fragment
    blank = 0
    for number, line in enumerate(lines, first_line):
        try:
            fragment(line)
        except (ValueError, MemoryError) as error:
            if not line.strip(JSON_WHITESPACE):
                blank += 1
                continue
            outcome.problems.append(problem_of(name, line, number, error))
    outcome.documents += len(lines) - blank


def split_lines(block: bytes) -> tuple[list[bytes], bytes]:
    """The lines `block` ends, and the beginning of the line it does not end."""
    if b"\r" in block:
        # A carriage return not before a line feed is whitespace inside a line, where
        # splitlines would break it.
        lines = block.split(b"\n")
        return lines, lines.pop()
    # Without carriage returns the same lines, in less than half the time of split.
    lines = block.splitlines()
    if block.endswith(b"\n"):
        return lines, b""
    return lines, lines.pop() if lines else b""


def check_lines(name: str, file, start: int = 0, stop: int | None = None,
                progress: Callable[[int], None] | None = None) -> Outcome:
    """Checks the lines of `file` (binary, positioned at `start`) that begin at or after `start`
    and before `stop` (None: the end), a part of a file that another check may continue. A line
    begins where the file does or after a line feed."""
    outcome = Outcome([])
    if start > 0:
        file.seek(start - 1)
        skipped = start - 1
        while True:  # to the end of the line that began before `start`
            block = file.read(BLOCK)
            if not block:
                return outcome
            at = block.find(b"\n")
            if at >= 0:
                file.seek(skipped + at + 1)
                start = skipped + at + 1
                break
            skipped += len(block)
    position = start
    pending: list[bytes] = []  # the beginning of a line not ended yet
    while True:
        past_stop = stop is not None and position >= stop
        if past_stop and not pending:
            break
        block = file.read(BLOCK if stop is None or past_stop else min(BLOCK, stop - position))
        if not block:
            if pending:
                check_block_lines(name, [b"".join(pending)], outcome.line_feeds + 1, outcome)
            break
        position += len(block)
        outcome.size += len(block)
        if progress is not None:
            progress(len(block))
        if pending:
            at = block.find(b"\n")
            if at < 0:
                pending.append(block)
                continue
            pending.append(block[:at])
            check_block_lines(name, [b"".join(pending)], outcome.line_feeds + 1, outcome)
            outcome.line_feeds += 1
            pending = []
            if past_stop:
                # The rest belongs to the part after this one.
                outcome.size -= len(block) - at - 1
                break
            block = block[at + 1:]
        lines, tail = split_lines(block)
        check_block_lines(name, lines, outcome.line_feeds + 1, outcome)
        outcome.line_feeds += len(lines)
        if tail:
            pending = [tail]
    return outcome


def read_problem(name: str, error: OSError) -> Problem:
    return Problem(name, f"cannot read: {error.strerror or error}", None)


def check_part(name: str, lines: bool, start: int = 0, stop: int | None = None,
               progress: Callable[[int], None] | None = None) -> Outcome:
    """Checks file `name` ("-": standard input) whole, or its lines from `start` to `stop`."""
    try:
        if name == "-":
            if lines:
                return check_lines(name, sys.stdin.buffer, progress=progress)
            return check_document(name, sys.stdin.buffer.read())
        with open(name, "rb") as file:
            if lines:
                if start:
                    file.seek(start)
                return check_lines(name, file, start, stop, progress)
            document = file.read()
        return check_document(name, document)
    except OSError as error:
        return Outcome([read_problem(name, error)])


def run_part(part: tuple) -> Outcome:
    """`check_part` for a worker process, which is handed one tuple."""
    return check_part(*part)
