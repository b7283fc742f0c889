import json
import sys

import dralix
import pytest
from hypothesis import given, settings, strategies as st

from decode_support import assert_fragment_error, assert_syntax_error, decode_all, forms, note


@pytest.mark.parametrize(
    "data, expected",
    [
        (b'""', ""),
        (b'"a\\/b"', "a/b"),
        (b'"\\"\\\\\\/\\b\\f\\n\\r\\t"', "\"\\/\b\f\n\r\t"),
        (b'"\\u00e9"', "\u00e9"),
        (b'"\\u00E9"', "\u00e9"),
        (b'"\\u0000"', "\x00"),
        (b'"\\u20AC\\uFFFF"', "\u20ac\uffff"),
        (b'"\\ud83d\\ude00"', "\U0001f600"),
        (b'"\\uDBFF\\uDFFF"', "\U0010ffff"),
        (b'"x\\ud800\\udc00y"', "x\U00010000y"),
        (b'"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"', "\u00e9\u20ac\U0001f600"),
        (b'"\x7f"', "\x7f"),
        (b'"abc\xc3\xa9\\n"', "abc\u00e9\n"),  # raw non-ASCII before the first escape
    ],
)
def test_values(data, expected):
    assert decode_all(data) == expected
    assert decode_all(b'{' + data + b':' + data + b'}') == {expected: expected}


@pytest.mark.parametrize(
    "data, message, position",
    [
        (b'"abc', "unexpected EOF", 4),
        (b'"', "unexpected EOF", 1),
        (b'"\\', "unexpected EOF", 2),
        (b'"\\n', "unexpected EOF", 3),  # ends right after a complete escape
        (b'"\\n\\', "unexpected EOF", 4),
        (b'"a\\nb', "unexpected EOF", 5),
        (b'"\\x"', "invalid string escape sequence", 3),
        (b'"ab\\U0041"', "invalid string escape sequence", 5),
        (b'"\\u12', "unexpected EOF", 3),
        (b'"\\u12"', "unexpected EOF", 3),  # fewer than four bytes left, before the end
        (b'"\\u00G0"', "invalid string escape sequence", 7),
        (b'"\\u 041"', "invalid string escape sequence", 7),
        (b'"\\u00\xc3\xa9"', "invalid string escape sequence", 7),  # UTF-8, but not hex
        # The four bytes end inside a character: still a bad escape, reported past that character.
        (b'"\\u000\xc3\xa9"', "invalid string escape sequence", 8),
        ('"\\uab\u4e2d"'.encode(), "invalid string escape sequence", 8),
        ('"\\ua\U0001f600"'.encode(), "invalid string escape sequence", 8),
        ('{"\\uab\u4e2d":1}'.encode(), "invalid string escape sequence", 9),
        ('"\\ud83d\\uab\u4e2d"'.encode(), "invalid string escape sequence", 14),
        ('"\\\u00e9"'.encode(), "invalid string escape sequence", 4),  # past the whole character
        ('"\\\U0001f600"'.encode(), "invalid string escape sequence", 6),
        # Bytes that are not UTF-8 even with the rest of their character.
        (b'"\\u000\xc3"', "invalid UTF-8 encoding", 3),
        (b'"\\uab\xe4\xb8(', "invalid UTF-8 encoding", 3),
        (b'"\\uab\xe4\xb8', "invalid UTF-8 encoding", 3),
        (b'"\\u\xff000"', "invalid UTF-8 encoding", 3),
        (b'"\\ud83d"', "invalid string escape sequence", 7),
        (b'"\\ude00"', "invalid string escape sequence", 7),
        (b'"\\ud83d\\u0041"', "invalid string escape sequence", 13),
        (b'"\\ud83d\\ud83d"', "invalid string escape sequence", 13),
        (b'"\\ud83dx"', "invalid string escape sequence", 7),
        (b'"\\ud83d\\n"', "invalid string escape sequence", 7),
        (b'"\\ud83d\\', "invalid string escape sequence", 7),  # one byte left: no room for \u
        (b'"\\ud83d\\u12', "unexpected EOF", 9),
        (b'"\\ud83d\\uzzzz"', "invalid string escape sequence", 13),
        (b'"a\tb"', "unescaped control character in string", 2),
        (b'"\x00"', "unescaped control character in string", 1),
        (b'"\x1f"', "unescaped control character in string", 1),
        (b'"\\n\t"', "unescaped control character in string", 4),  # after an escape: one later
        (b'"\\nabc\x01"', "unescaped control character in string", 7),
        (b'{"a\nb":1}', "unescaped control character in string", 3),
    ],
)
def test_syntax_errors(data, message, position):
    assert_syntax_error(data, message, position)


@pytest.mark.parametrize(
    "content",
    [
        b"\xff",
        b"\xc3\x28",  # lead byte without its continuation
        b"\xed\xa0\x80",  # encoded surrogate
        b"\xc0\x80",  # overlong
        b"\xe0\x80\xaf",  # overlong three-byte form
        b"\xf0\x80\x80\xaf",  # overlong four-byte form
        b"\xf4\x90\x80\x80",  # above U+10FFFF
        b"\xf5\x80\x80\x80",
        b"\x80",  # stray continuation
        b"abc\xe2\x82",  # truncated at the end
        b"\\n\xff",  # found in the rebuilt content of an escaped string
    ],
)
def test_invalid_utf8_is_reported_just_past_the_closing_quote(content):
    data = b'[1, "' + content + b'" ]'
    position = len(data) - 2
    with pytest.raises(UnicodeDecodeError) as info:
        dralix.loadb(data)
    assert info.value.__notes__ == note(position)
    assert_fragment_error(data, "invalid UTF-8 encoding", position)


def test_strings_are_fresh_objects():
    values = dralix.loads('["abc","abc","\\u0061bc"]')
    assert values == ["abc"] * 3
    assert len({id(v) for v in values}) == 3


def quote_reference(text):
    return json.dumps(text, ensure_ascii=False)


@pytest.mark.parametrize("special", ['"', "\\", "\n", "\x00", "\x1f"])
def test_every_length_and_special_position(special):
    # Walks the boundaries of the block scan: the special byte at every offset of strings of
    # every length up to a few blocks, plain ASCII and with multi-byte characters.
    for filler in ("a", "\u00e9", "\u20ac"):
        for length in range(0, 40):
            for at in range(length + 1):
                text = filler * at + special + filler * (length - at)
                data = quote_reference(text)
                assert dralix.loads(data) == text
                assert dralix.loadb(data.encode()) == text
            data = '"' + filler * length + '\x01' + filler + '"'
            position = 1 + len((filler * length).encode())
            with pytest.raises(ValueError) as info:
                dralix.loads(data)
            assert info.value.__notes__ == note(position)


def test_long_strings():
    for text in ("x" * 100_000, "\u00e9" * 50_001, "a\\b" * 30_000, "\U0001f600" * 10_000 + "\n"):
        data = quote_reference(text)
        assert dralix.loads(data) == text
        assert dralix.loads(json.dumps(text)) == text


@settings(max_examples=400, deadline=None)
@given(st.text(), st.booleans())
def test_matches_stdlib(text, ensure_ascii):
    data = json.dumps(text, ensure_ascii=ensure_ascii)
    assert dralix.loads(data) == text
    assert dralix.loadb(data.encode()) == text
    dralix.Fragment(data.encode())


@pytest.mark.parametrize("text", [
    "caf\u00e9", "\u00ff" * 9 + "x", "a\u0100", "\u07ff\u0800", "\uffff" * 3, "x" * 20 + "\U00010000",
    "\u00e9\U0010ffff\u4e2d" + "y" * 17, "\u00e9\n\u00e8", "\U0001f600\\",
])
def test_non_ascii_str_has_the_interpreters_form(text):
    # Same storage width as the interpreter's own decoder gives (the size shows it), escaped or not.
    for data in (json.dumps(text, ensure_ascii=False).encode(), json.dumps(text).encode()):
        result = dralix.loadb(data)
        assert result == text and type(result) is str
        assert sys.getsizeof(result) == sys.getsizeof(text)


def test_ascii_strs_are_the_interpreters_compact_ascii_strs():
    # Keys and values of every short length, made by the decoder's own str constructor: the same
    # storage (the size shows it), flags (isascii, the UTF-8 form shared with the text) and hash as
    # an equal str the interpreter makes, and as good as one in every use.
    texts = ["".join(chr(33 + (i * 7 + n) % 94) for i in range(n)).replace('"', "q").replace("\\", "b")
             for n in range(1, 41)]
    for decoded, text in zip(dralix.loadb(json.dumps({t: t for t in texts}).encode()).items(), texts):
        for s in decoded:
            assert s == text and type(s) is str and s.isascii()
            assert sys.getsizeof(s) == sys.getsizeof("".join(list(text)))
            assert hash(s) == hash("".join(list(text)))
            assert s.encode() == text.encode() and (s + "é")[:-1] == text and {s: 1}[text] == 1


@pytest.mark.parametrize("letters", ["\u00e9\u00ff", "\u0436\u4e2d", "\U0001f600\u00e9"])
def test_non_ascii_strs_are_as_good_as_the_interpreters(letters):
    # Strs of every width and of every short length, made by the decoder's own str constructor:
    # the same storage, flags and hash as an equal str the interpreter makes, the UTF-8 form
    # made and kept on demand as for any str, and as good as one in every use.
    texts = ["".join(letters[i % 2] if i % 3 else "a" for i in range(n)) + letters[0] for n in range(1, 40)]
    for text, s in zip(texts, dralix.loadb(json.dumps(texts, ensure_ascii=False).encode())):
        fresh = "".join(list(text))
        assert s == text and type(s) is str and not s.isascii() and len(s) == len(text)
        assert sys.getsizeof(s) == sys.getsizeof(fresh) and hash(s) == hash(fresh)
        assert s.encode() == text.encode() and sys.getsizeof(s) == sys.getsizeof(fresh.encode() and fresh)
        assert sys.intern(s) == text and {s: 1}[text] == 1 and (s + "x")[:-1] == text and s[::-1][::-1] == text


@settings(max_examples=300, deadline=None)
@given(st.binary(max_size=12))
def test_raw_bytes_accepted_exactly_when_they_are_utf8(content):
    # Control bytes, quotes and backslashes have rules of their own.
    content = bytes(b for b in content if b >= 0x20 and b not in b'"\\')
    data = b'"' + content + b'"'
    try:
        expected = content.decode("utf-8")
    except UnicodeDecodeError:
        with pytest.raises(UnicodeDecodeError):
            dralix.loadb(data)
        with pytest.raises(ValueError, match="invalid UTF-8 encoding"):
            dralix.Fragment(data)
    else:
        assert dralix.loadb(data) == expected
        dralix.Fragment(data)


@pytest.mark.parametrize(
    "letter, sequences",
    [
        ("\u0436", [bytes([a, b]) for a in range(0xC0, 0xE0) for b in range(0x20, 0x100)]
                    + [bytes([a, 0xB6]) for a in (0x7F, 0x80, 0xBF, 0xE4, 0xF0, 0xFF)]),
        ("\u4e2d", [bytes([a, b, c]) for a in range(0xE0, 0xF0) for b in range(0x20, 0x100) for c in (0x7F, 0x80, 0xBF, 0xC0)]),
        ("\U0001f600", [bytes([a, b, c, d]) for a in range(0xF0, 0xF8) for b in range(0x70, 0xD0)
                         for c, d in ((0x80, 0x80), (0xBF, 0xBF), (0x7F, 0x80), (0x80, 0xC0), (0xC0, 0xBF))]
                        + [bytes([a, 0x9F, 0x98, 0x80]) for a in (0x7F, 0x80, 0xBF, 0xE4, 0xF8, 0xFF)]),
    ],
)
def test_runs_of_one_script_around_every_sequence(letter, sequences):
    # Runs of two-, three- and four-byte characters are decoded several at a time: a sequence at any
    # place of such a window is taken or refused as the interpreter's decoder does.
    pad = letter.encode()
    for seq in sequences:
        if b'"' in seq or b"\\" in seq:
            continue
        for before in range(5):
            content = pad * before + seq + pad * 4
            try:
                expected = content.decode("utf-8")
            except UnicodeDecodeError:
                with pytest.raises(UnicodeDecodeError):
                    dralix.loadb(b'"' + content + b'"')
            else:
                assert dralix.loadb(b'"' + content + b'"') == expected, content


def test_escaped_code_points_all_planes():
    for cp in list(range(0, 0x3000, 7)) + list(range(0xE000, 0x110000, 997)) + [0xFFFF, 0x10000, 0x10FFFF]:
        text = chr(cp)
        units = text.encode("utf-16-be")
        for digits in ("%04x", "%04X"):
            escaped = "".join("\\u" + digits % int.from_bytes(units[i : i + 2], "big") for i in range(0, len(units), 2))
            assert dralix.loads('"' + escaped + '"') == text, escaped


@pytest.mark.parametrize("bad", [b"\xc3(", b"\xed\xa0\x80", b"\xc0\x80", b"\xf4\x90\x80\x80", b"\x80", b"\xe2\x82",
                                 b"\xf0\x9f\x98", b"\xff", b"\xe0\x80\x80", b"\xf0\x80\x80\x80"])
def test_ill_formed_text_fails_as_the_interpreter_does(bad):
    # Around the ill-formed bytes, well-formed text that asks for every storage width, short and
    # long enough for the block scans.
    for pad in ("", "é", "€" * 9, "é" * 20, "😀" * 5 + "x" * 11):
        for content in (pad.encode() + bad, bad + pad.encode(), pad.encode() + bad + pad.encode()):
            with pytest.raises(UnicodeDecodeError) as caught:
                dralix.loadb(b'"' + content + b'"')
            with pytest.raises(UnicodeDecodeError) as expected:
                content.decode("utf-8")
            assert str(caught.value) == str(expected.value)


@given(st.text(st.sampled_from("ab09\\u\u00e9\u4e2d\U0001f600"), max_size=12))
def test_a_str_input_is_never_reported_as_invalid_utf8_nor_inside_a_character(body):
    # A str has a UTF-8 form by construction: whatever is wrong inside a string is JSON, and the
    # position of the error is a character boundary of that form, the same for bytes and the syntax check.
    text = '["' + body + '"]'
    data = text.encode()
    try:
        dralix.loads(text)
    except ValueError as error:
        assert str(error) != "invalid UTF-8 encoding"
        (position,) = [int(n.rsplit(" ", 1)[1]) for n in error.__notes__]
        data[:position].decode("utf-8")
        for other in (lambda: dralix.loadb(data), lambda: dralix.Fragment(data)):
            with pytest.raises(ValueError) as info:
                other()
            assert (info.value.args, info.value.__notes__) == (error.args, error.__notes__)
    else:
        dralix.Fragment(data)


# The first and last character of each UTF-8 length and of each str width, and the characters
# around the surrogates.
BOUNDARY_CHARACTERS = ["\x7f", "\x80", "\xff", "\u0100", "\u07ff", "\u0800", "\ud7ff", "\ue000", "\uffff",
                       "\U00010000", "\U0010ffff"]
FILLERS = ["a", "é", "ж", "中", "😀"]


def test_every_width_boundary_at_every_offset():
    # The block steps take 13 to 16 bytes and leave a character cut by the block's end to the
    # next step: each boundary character at every byte offset of the first blocks, after and
    # before text of every width; the result is the interpreter's str, storage width included.
    # Inside a list, with more text after it, the closing quote falls inside a block instead of
    # at the end of the input; ASCII before the first other character moves where the scan starts
    # counting the string's shape.
    for character in BOUNDARY_CHARACTERS:
        for before in FILLERS:
            for after in FILLERS:
                for ascii_lead in (0, 1, 2, 3, 15, 16, 17, 33):
                    for count in range(12):
                        text = "a" * ascii_lead + before * count + character + after * 5
                        result = dralix.loadb(json.dumps(text, ensure_ascii=False).encode())
                        assert result == text and sys.getsizeof(result) == sys.getsizeof(text), ascii(text)
                        items = dralix.loadb(json.dumps([text, "z" * count], ensure_ascii=False).encode())
                        assert items[0] == text and sys.getsizeof(items[0]) == sys.getsizeof(text), ascii(text)


ILL_FORMED = [b"\x80", b"\xbf", b"\xc0\x80", b"\xc1\xbf", b"\xc2", b"\xdf", b"\xe0\x80\x80", b"\xe0\x9f\xbf",
              b"\xe1\x80", b"\xed\xa0\x80", b"\xed\xbf\xbf", b"\xef\xbf", b"\xf0\x8f\xbf\xbf", b"\xf0\x9f\x98",
              b"\xf4\x90\x80\x80", b"\xf5\x80\x80\x80", b"\xf8\x88\x80\x80\x80", b"\xfe", b"\xff"]
MIXED = "ab€é中😀x ж".encode() * 4


@pytest.mark.parametrize("bad", ILL_FORMED)
def test_ill_formed_bytes_at_every_position(bad):
    # Inside text of every width, at every byte (some positions split a character): refused as
    # the interpreter refuses it, with its message, and by the Fragment check.
    for at in range(len(MIXED) + 1):
        content = MIXED[:at] + bad + MIXED[at:]
        with pytest.raises(UnicodeDecodeError) as expected:
            content.decode("utf-8")
        with pytest.raises(UnicodeDecodeError) as caught:
            dralix.loadb(b'"' + content + b'"')
        assert str(caught.value) == str(expected.value)
        with pytest.raises(ValueError, match="invalid UTF-8 encoding"):
            dralix.Fragment(b'"' + content + b'"')


def test_text_cut_at_every_byte():
    for cut in range(len(MIXED) + 1):
        content = MIXED[:cut]
        try:
            expected = content.decode("utf-8")
        except UnicodeDecodeError as error:
            with pytest.raises(UnicodeDecodeError) as caught:
                dralix.loadb(b'"' + content + b'"')
            assert str(caught.value) == str(error)
        else:
            assert dralix.loadb(b'"' + content + b'"') == expected
