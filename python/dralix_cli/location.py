"""Where a decoding error is, for people: the line and column, and the line shown with a caret
that sits under the culprit in a terminal."""

from __future__ import annotations

import re
import unicodedata
from dataclasses import dataclass

# Decoding failures carry their byte offset in this note; so do the interpreter's own failures
# met while decoding (a string that is not UTF-8, an integer past the digit limit).
LOCATION_NOTE = re.compile(r"at input location (\d+)\Z")

BOM = b"\xef\xbb\xbf"
BOM_MESSAGE = "byte-order mark (U+FEFF) at the start of the file; JSON text must not begin with one"

# Characters of the offending line shown on each side of the error: minified documents are one
# line of megabytes.
CONTEXT = 60

# Control characters in the shown line would act on the terminal, and a byte-order mark (which
# strict JSON refuses) would be invisible; each becomes one visible character, so the caret stays
# aligned. Tabs are kept and repeated in the caret line.
VISIBLE = {code: "\ufffd" for code in [*range(0x20), 0x7F, 0xFEFF] if code != 0x09}

# Length of the UTF-8 sequence a lead byte starts (bytes that cannot lead one are absent).
SEQUENCE_LENGTH = {**dict.fromkeys(range(0xC2, 0xE0), 2), **dict.fromkeys(range(0xE0, 0xF0), 3),
                   **dict.fromkeys(range(0xF0, 0xF5), 4)}


@dataclass(frozen=True)
class Location:
    line: int     # 1-based, counted by line feeds
    column: int   # 1-based, in characters
    text: str     # the line, or a window of it around the column
    caret: str    # spaces (tabs under tabs, two cells under wide characters) and "^"


def error_offset(error: BaseException) -> int | None:
    for note in getattr(error, "__notes__", ()):
        match = LOCATION_NOTE.match(note) if isinstance(note, str) else None
        if match:
            return int(match.group(1))
    return None


def character_start(data: bytes, offset: int, floor: int) -> int:
    """The first byte of the well-formed UTF-8 character that byte `offset` is inside of, or
    `offset` itself when it starts a character or the bytes around it are not one."""
    start = offset
    while start > floor and offset - start < 3 and start < len(data) and data[start] & 0xC0 == 0x80:
        start -= 1
    length = SEQUENCE_LENGTH.get(data[start], 0) if start < offset else 0
    if start + length <= offset:
        return offset
    try:
        data[start:start + length].decode("utf-8")
    except UnicodeDecodeError:
        return offset
    return start


def cells(char: str) -> str:
    if char == "\t":
        return "\t"
    # Wide and fullwidth characters (CJK, most emoji) take two cells in a terminal.
    return "  " if unicodedata.east_asian_width(char) in ("W", "F") else " "


def locate(data: bytes, offset: int, first_line: int = 1) -> Location:
    """The location of byte `offset` of `data`, whose first line is line `first_line` of the file.

    Only the bytes of that line are decoded, and the line break search starts at the offset, so
    a broken multi-megabyte file costs one pass over it, not one per line. The line is split at
    a character boundary, so a well-formed line is shown as it is even when the offset falls
    inside a character.
    """
    offset = min(offset, len(data))
    start = data.rfind(b"\n", 0, offset) + 1
    end = data.find(b"\n", offset)
    if end < 0:
        end = len(data)
    split = character_start(data, offset, start)
    line = first_line + data.count(b"\n", 0, start)
    # Lenient decoding: the file may be broken exactly because it is not UTF-8.
    before = data[start:split].decode("utf-8", "replace")
    after = data[split:end].decode("utf-8", "replace").removesuffix("\r")
    column = len(before) + 1
    if len(before) > CONTEXT:
        before = "..." + before[-CONTEXT:]
    if len(after) > CONTEXT:
        after = after[:CONTEXT] + "..."
    before = before.translate(VISIBLE)
    caret = "".join(map(cells, before)) + "^"
    return Location(line, column, before + after.translate(VISIBLE), caret)
