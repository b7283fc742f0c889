"""A problem found in a file, and its two printed forms: for people (`FILE:LINE:COLUMN: message`,
the line and a caret) and for GitHub Actions (an `::error` workflow command, which the run's page
shows as an annotation on the file)."""

from __future__ import annotations

from dataclasses import dataclass
from typing import TextIO

from dralix_cli.location import Location


def shown_name(name: str) -> str:
    return "<stdin>" if name == "-" else name


@dataclass(frozen=True)
class Problem:
    name: str                 # the file as named on the command line, "-" for standard input
    message: str
    where: Location | None    # None when there is no position: unreadable, out of memory



def print_text(problem: Problem, out: TextIO) -> None:
    where = problem.where
    if where is None:
        print(f"{shown_name(problem.name)}: {problem.message}", file=out)
        return
    print(f"{shown_name(problem.name)}:{where.line}:{where.column}: {problem.message}", file=out)
    print(f"    {where.text}", file=out)
    print(f"    {where.caret}", file=out)


# The workflow command syntax: a message ends at a line break, and a property value also at "," or
# "::"; "%" is the escape character of both.
def _escape_message(text: str) -> str:
    return text.replace("%", "%25").replace("\r", "%0D").replace("\n", "%0A")


def _escape_property(text: str) -> str:
    return _escape_message(text).replace(":", "%3A").replace(",", "%2C")


def print_github(problem: Problem, out: TextIO) -> None:
    properties = f"file={_escape_property(shown_name(problem.name))}"
    if problem.where is not None:
        properties += f",line={problem.where.line},col={problem.where.column}"
    print(f"::error {properties}::{_escape_message(problem.message)}", file=out)


PRINTERS = {"text": print_text, "github": print_github}
