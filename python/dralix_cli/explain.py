"""What went wrong in a document the module refused, in a person's terms.

The module reports where its parser stopped, often just past the byte that broke the grammar, with
a message in the parser's terms ("expected map item"). This re-reads the refused document, in
Python and only up to the reported offset, to find the place the parser was in: the culprit byte
(the unexpected character, or just past the last one for an unexpected end), what the place
expected, and the JSON Pointer (RFC 6901) of the innermost value being read. The re-reading follows
the module's grammar and positions exactly and says which kind and offset the module must have
reported; a caller uses the explanation only when they agree.

Everything before the module's offset is known to be well-formed, so strings and numbers that end
before it are skipped by regular expressions without their finer checks.
"""

from __future__ import annotations

import codecs
import re
from dataclasses import dataclass

import dralix

# The module's messages, by kind.
KINDS = {
    "unexpected EOF": "UnexpectedEof",
    "expected EOF": "ExpectedEof",
    'expected "true"': "ExpectedLiteral",
    'expected "false"': "ExpectedLiteral",
    'expected "null"': "ExpectedLiteral",
    "expected list item": "ExpectedListItem",
    "expected map item": "ExpectedMapItem",
    "expected a decimal digit": "ExpectedDecimalDigit",
    "expected a JSON value": "ExpectedJsonValue",
    "invalid UTF-8 encoding": "InvalidUtf8",
    "invalid string escape sequence": "InvalidEscape",
    "invalid number": "InvalidNumber",
    "unescaped control character in string": "UnescapedControl",
}

WHITESPACE = re.compile(rb"[ \t\n\r]*")
DIGITS = re.compile(rb"[0-9]*")
# Runs of string bytes that need no look: not a quote, a backslash or a control byte.
PLAIN = re.compile(rb'[^"\\\x00-\x1f]*')
# A whole string of plain bytes and well-formed escapes (surrogates and UTF-8 not checked).
STRING = re.compile(rb'"(?:[^"\\\x00-\x1f]++|\\["\\/bfnrt]|\\u[0-9a-fA-F]{4})*+"')
NUMBER = re.compile(rb"-?(?:0|[1-9][0-9]*+)(?:\.[0-9]++)?(?:[eE][+-]?[0-9]++)?(?![.eE0-9+-])")
HEX = frozenset(b"0123456789abcdefABCDEF")
SIMPLE_ESCAPES = frozenset(b'"\\/bfnrt')
CONTROL_ESCAPES = {0x08: "\\b", 0x09: "\\t", 0x0A: "\\n", 0x0C: "\\f", 0x0D: "\\r"}
LITERALS = {ord("t"): b"true", ord("f"): b"false", ord("n"): b"null"}
# A pointer longer than this is shown with its middle left out.
POINTER_SHOWN = 200


@dataclass(frozen=True)
class Finding:
    kind: str           # the module's kind, as in KINDS
    position: int       # the offset the module reports for it
    culprit: int        # the offset a person points at
    message: str        # what was expected there, in the place's terms, and the pointer
    string_start: int | None = None  # the opening quote of an unterminated string


class _Found(Exception):
    def __init__(self, kind, position, culprit, message, string_start=None):
        super().__init__(message)
        self.finding = (kind, position, culprit, message, string_start)


def describe(data: bytes, offset: int) -> str:
    """The character at `offset` as a message shows it."""
    if offset >= len(data):
        return "the end of the input"
    byte = data[offset]
    if byte < 0x80:
        if byte < 0x20 or byte == 0x7F:
            return f"U+{byte:04X}"
        return '"\'"' if byte == 0x27 else f"'{chr(byte)}'"
    for length in (2, 3, 4):
        try:
            char = data[offset:offset + length].decode("utf-8")
        except UnicodeDecodeError:
            continue
        return f"'{char}'" if char.isprintable() else f"U+{ord(char):04X}"
    return f"byte 0x{byte:02x}"


def is_utf8(data: bytes) -> bool:
    try:
        data.decode("utf-8")
    except UnicodeDecodeError:
        return False
    return True


def first_invalid_utf8(data: bytes, start: int, end: int, final: bool = True) -> tuple[int, str] | None:
    """Offset and description of the first byte of data[start:end] that is not well-formed UTF-8;
    with `final` false a sequence cut by `end` is not counted."""
    try:
        codecs.getincrementaldecoder("utf-8")().decode(data[start:end], final)
    except UnicodeDecodeError as error:
        at = start + error.start
        return at, f"invalid UTF-8 in string: byte 0x{data[at]:02x}, {error.reason}"
    return None


def pointer(components: list) -> str:
    text = "".join("/" + str(c).replace("~", "~0").replace("/", "~1") for c in components)
    if len(text) > POINTER_SHOWN:
        text = text[:POINTER_SHOWN // 2] + "/..." + text[-POINTER_SHOWN // 2:]
    return text


class _Reader:
    def __init__(self, data: bytes, trusted: int):
        self.data = data
        self.n = len(data)
        self.trusted = trusted
        # One entry per open container: [True, index] for an array, [False, (start, end) of the
        # current key's bytes or None] for an object.
        self.stack: list[list] = []

    # -- where -------------------------------------------------------------------------------

    def path(self, inner: bool) -> str:
        """The pointer of the value being read (`inner`) or of its container."""
        frames = self.stack if inner else self.stack[:-1]
        components = []
        for is_array, component in frames:
            if is_array:
                components.append(component)
            elif component is not None:
                key = self.data[component[0]:component[1]]
                try:
                    components.append(dralix.loadb(key))
                except ValueError:
                    components.append(key[1:-1].decode("utf-8", "replace"))
        return pointer(components)

    def fail(self, kind, position, culprit, message, inner=True, string_start=None):
        where = self.path(inner)
        if where:
            message += f" at {where}"
        raise _Found(kind, position, culprit, message, string_start)

    def end_culprit(self) -> int:
        # An unexpected end outside a string: just past the last character, not past trailing
        # line breaks or a carriage return.
        return len(self.data.rstrip(b" \t\r\n"))

    def skip(self, i: int) -> int:
        return WHITESPACE.match(self.data, i).end()

    # -- grammar -----------------------------------------------------------------------------

    def run(self) -> None:
        data, n = self.data, self.n
        i = self.skip(0)
        while True:
            # A value is due at i.
            if i == n:
                self.fail("UnexpectedEof", n, self.end_culprit(), "expected a value, found the end of the input")
            c = data[i]
            if c == 0x22:
                i = self.string(i)
            elif c == 0x2D or 0x30 <= c <= 0x39:
                i = self.number(i)
            elif c in LITERALS:
                i = self.literal(i, LITERALS[c])
            elif c == 0x5B:
                i += 1
                if i == n:
                    self.fail("UnexpectedEof", n, self.end_culprit(), "expected a value or ']' after '[', found the end of the input")
                i = self.skip(i)
                if i == n:
                    self.fail("UnexpectedEof", n, self.end_culprit(), "expected a value or ']' after '[', found the end of the input")
                if data[i] == 0x5D:
                    i += 1
                else:
                    self.stack.append([True, 0])
                    continue
            elif c == 0x7B:
                i += 1
                if i < n:
                    i = self.skip(i)
                if i == n:
                    self.fail("UnexpectedEof", n, self.end_culprit(), "expected an object key (a string) or '}' after '{', found the end of the input")
                i += 1
                if data[i - 1] == 0x22:
                    self.stack.append([False, None])
                    i = self.key(i - 1)
                    continue
                if data[i - 1] != 0x7D:
                    self.fail("ExpectedMapItem", i, i - 1, f"expected an object key (a string) or '}}' after '{{', found {describe(data, i - 1)}")
            else:
                self.fail("ExpectedJsonValue", i, i, f"expected a value, found {describe(data, i)}")
            # A value is complete just before i.
            while True:
                if not self.stack:
                    i = self.skip(i)
                    if i < n:
                        self.fail("ExpectedEof", i, i, f"expected the end of the document after its value, found {describe(data, i)}")
                    return
                frame = self.stack[-1]
                i = self.skip(i)
                if i == n:
                    expected = "',' or ']' after a list item" if frame[0] else "',' or '}' after an object member"
                    self.fail("UnexpectedEof", n, self.end_culprit(), f"expected {expected}, found the end of the input", inner=False)
                c = data[i]
                i += 1
                if frame[0]:
                    if c == 0x2C:
                        i = self.skip(i)
                        frame[1] += 1
                        break
                    if c == 0x5D:
                        self.stack.pop()
                        continue
                    self.fail("ExpectedListItem", i, i - 1, f"expected ',' or ']' after a list item, found {describe(data, i - 1)}", inner=False)
                if c == 0x7D:
                    self.stack.pop()
                    continue
                if c != 0x2C:
                    self.fail("ExpectedMapItem", i, i - 1, f"expected ',' or '}}' after an object member, found {describe(data, i - 1)}", inner=False)
                i = self.skip(i)
                if i == n:
                    self.fail("ExpectedMapItem", n, self.end_culprit(), "expected an object key (a string) after ',', found the end of the input", inner=False)
                if data[i] != 0x22:
                    self.fail("ExpectedMapItem", i, i, f"expected an object key (a string) after ',', found {describe(data, i)}", inner=False)
                i = self.key(i)
                break

    def key(self, quote: int) -> int:
        """Reads a member key at `quote` and the ':' after it; returns where its value is due."""
        data, n = self.data, self.n
        frame = self.stack[-1]
        frame[1] = None
        i = self.string(quote, inner=False)
        frame[1] = (quote, i)
        i = self.skip(i)
        if i == n:
            self.fail("ExpectedMapItem", n, self.end_culprit(), "expected ':' after an object key, found the end of the input", inner=False)
        if data[i] != 0x3A:
            self.fail("ExpectedMapItem", i, i, f"expected ':' after an object key, found {describe(data, i)}", inner=False)
        return self.skip(i + 1)

    def literal(self, i: int, word: bytes) -> int:
        data = self.data
        if data.startswith(word, i):
            return i + len(word)
        broken = i + 1
        while broken < i + len(word) and broken < self.n and data[broken] == word[broken - i]:
            broken += 1
        typed = data[i:broken].decode("ascii")
        self.fail("ExpectedLiteral", i + 1, broken,
                  f'expected "{word.decode()}", found {describe(data, broken)} after \'{typed}\'')

    def number(self, start: int) -> int:
        data, n = self.data, self.n
        match = NUMBER.match(data, start)
        if match and (match.end() < self.trusted or b"." not in match.group() and b"e" not in match.group().lower()):
            return match.end()
        i = start
        if data[i] == 0x2D:
            i += 1
            if i == n:
                self.fail("UnexpectedEof", n, self.end_culprit(), "expected a digit after '-', found the end of the input")
        i += 1
        if not 0x30 <= data[i - 1] <= 0x39:
            self.fail("ExpectedDecimalDigit", i, i - 1, f"expected a digit after '-', found {describe(data, i - 1)}")
        if data[i - 1] != 0x30:
            i = DIGITS.match(data, i).end()
        real = False
        for mark, place in ((b".", "after the decimal point"), (b"eE", "in the exponent")):
            if i < n and data[i] in mark:
                real = True
                i += 1
                if place == "in the exponent" and i < n and data[i] in b"+-":
                    i += 1
                if i == n:
                    self.fail("UnexpectedEof", n, self.end_culprit(), f"expected a digit {place}, found the end of the input")
                i += 1
                if not 0x30 <= data[i - 1] <= 0x39:
                    self.fail("ExpectedDecimalDigit", i, i - 1, f"expected a digit {place}, found {describe(data, i - 1)}")
                i = DIGITS.match(data, i).end()
        if real and float(data[start:i]) in (float("inf"), float("-inf")):
            text = data[start:i].decode()
            shown = text if len(text) <= 24 else text[:20] + "..."
            self.fail("InvalidNumber", i, start, f"number out of range: {shown} is beyond the largest double")
        return i

    def string(self, quote: int, inner: bool = True) -> int:
        """Reads the string whose opening quote is at `quote`; returns the offset past its end."""
        data, n = self.data, self.n
        match = STRING.match(data, quote)
        if match and match.end() < self.trusted:
            return match.end()

        def fail(kind, position, culprit, message, string_start=None):
            self.fail(kind, position, culprit, message, inner, string_start)

        start = quote + 1
        i = start
        escaped = False
        while True:
            i = PLAIN.match(data, i).end()
            if i == n:
                fail("UnexpectedEof", n, n, "expected '\"' to end the string, found the end of the input", quote)
            c = data[i]
            if c == 0x22:
                # Through the quote, which ends a sequence cut short as a person sees it.
                bad = first_invalid_utf8(data, start, i + 1)
                if bad is not None:
                    fail("InvalidUtf8", i + 1, bad[0], bad[1])
                return i + 1
            if c != 0x5C:
                escape = CONTROL_ESCAPES.get(c, f"\\u{c:04x}")
                fail("UnescapedControl", i + 1 if escaped else i, i,
                     f"unescaped control character U+{c:04X} in a string: write it as {escape}")
            escaped = True
            i += 1
            if i == n:
                fail("UnexpectedEof", n, n, "expected '\"' to end the string, found the end of the input", quote)
            c = data[i]
            i += 1
            if c in SIMPLE_ESCAPES:
                continue
            if c != 0x75:
                past = i
                if c >= 0xC0:
                    while past < n and past - i < 3 and data[past] & 0xC0 == 0x80:
                        past += 1
                fail("InvalidEscape", past, i - 1,
                     f"invalid escape '\\{describe(data, i - 1).strip(chr(39))}' in a string: the escapes are "
                     "\\\" \\\\ \\/ \\b \\f \\n \\r \\t and \\u with four hexadecimal digits")
            i, unit = self.code_unit(i, start, fail)
            if 0xDC00 <= unit <= 0xDFFF:
                fail("InvalidEscape", i, i - 6,
                     f"lone low surrogate '\\u{unit:04x}': it must follow a high surrogate (\\ud800 to \\udbff)")
            if 0xD800 <= unit <= 0xDBFF:
                if n - i < 2 or data[i:i + 2] != b"\\u":
                    fail("InvalidEscape", i, i,
                         f"expected a low surrogate (\\udc00 to \\udfff) after the high surrogate "
                         f"'\\u{unit:04x}', found {describe(data, i)}")
                i, low = self.code_unit(i + 2, start, fail)
                if not 0xDC00 <= low <= 0xDFFF:
                    fail("InvalidEscape", i, i - 6,
                         f"expected a low surrogate (\\udc00 to \\udfff) after the high surrogate "
                         f"'\\u{unit:04x}', found '\\u{data[i - 4:i].decode().lower()}'")

    def code_unit(self, i: int, start: int, fail) -> tuple[int, int]:
        """The four hexadecimal digits at i (just past a "u") and the offset past them."""
        data, n = self.data, self.n
        digits = data[i:i + 4]
        if len(digits) == 4 and all(b in HEX for b in digits):
            return i + 4, int(digits, 16)
        culprit = i
        while culprit < n and culprit < i + 4 and data[culprit] in HEX:
            culprit += 1
        message = f"expected four hexadecimal digits after '\\u', found {describe(data, culprit)}"
        if n - i < 4:
            fail("UnexpectedEof", i, culprit, message)
        # As the module does: the four bytes may end inside a character, which then counts whole.
        length = 4
        while not is_utf8(data[i:i + length]):
            if length == 7 or length == n - i or data[i + length] & 0xC0 != 0x80:
                window = min(n, i + 8)
                bad = first_invalid_utf8(data, start, window, final=window == n)
                if bad is None:
                    bad = (culprit, message)
                fail("InvalidUtf8", i, bad[0], bad[1])
            length += 1
        fail("InvalidEscape", i + length, culprit, message)


def diagnose(data: bytes, position: int) -> Finding | None:
    """The first error of `data`, which the module refused at `position`; None if the re-reading
    finds none (it then disagrees with the module)."""
    reader = _Reader(data, position)
    try:
        reader.run()
    except _Found as found:
        return Finding(*found.finding)
    return None
