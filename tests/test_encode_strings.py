"""Strings on output: only '"', '\\' and control characters are escaped, everything else is copied."""

import pytest
from hypothesis import given, settings, strategies as st

import dralix


def reference(text):
    """The escape rules in full: \\" and \\\\, \\u00XX in lower-case hex below 0x20, nothing else."""
    out = []
    for c in text:
        if c in '"\\':
            out.append("\\" + c)
        elif ord(c) < 0x20:
            out.append("\\u%04x" % ord(c))
        else:
            out.append(c)
    return '"' + "".join(out) + '"'


def written(text):
    """The text as a value, as a key, and as a str subclass instance (read through its UTF-8
    form, not in place), all of which must agree."""
    as_value = dralix.dumps(text)
    assert dralix.dumps({text: 0}) == "{" + as_value + ":0}"
    assert dralix.dumps(Sub(text)) == as_value
    assert dralix.dumpb(text) == as_value.encode()
    return as_value


class Sub(str):
    def __str__(self):
        return "not this"

    def encode(self, *args):
        raise AssertionError("never called")


EXACT = [
    ("", '""'),
    ("abc", '"abc"'),
    ('a"b', '"a\\"b"'),
    ("\\", '"\\\\"'),
    ("line\nbreak", '"line\\u000abreak"'),
    ("\t\r\b\f", '"\\u0009\\u000d\\u0008\\u000c"'),
    ("\x1f", '"\\u001f"'),
    ("\x00", '"\\u0000"'),
    ("</script>", '"</script>"'),
    ("\x7f", '"\x7f"'),
    ("é", '"é"'),
    ("\u2028\u2029", '"\u2028\u2029"'),
    ("😀", '"😀"'),
    ("日本語", '"日本語"'),
    ('\\"\n', '"\\\\\\"\\u000a"'),
]


@pytest.mark.parametrize("text, json_text", EXACT)
def test_exact(text, json_text):
    assert written(text) == json_text


def test_non_ascii_is_copied_as_utf8():
    assert dralix.dumpb("é") == b'"\xc3\xa9"'
    assert dralix.dumpb("\u2028") == b'"\xe2\x80\xa8"'
    assert dralix.dumpb("\U0001F600") == b'"\xf0\x9f\x98\x80"'


@pytest.mark.parametrize("code", range(128))
def test_every_ascii_code_point_at_every_block_position(code):
    c = chr(code)
    for length in (1, 2, 3, 4, 5, 7, 8, 9, 12, 15, 16, 17, 31, 32, 33, 40):
        for at in sorted({0, 1, 3, 4, 7, 8, 15, 16, length // 2, length - 1}):
            if at >= length:
                continue
            for filler in ("a", "é"):  # compact ASCII and UTF-8 text read differently
                text = filler * at + c + filler * (length - at - 1)
                assert written(text) == reference(text), (code, length, at, filler)


@pytest.mark.parametrize("at", [0, 3, 15, 16, 17, 999_983, 999_999])
@pytest.mark.parametrize("special", ["\n", '"', "\\", "\x00"])
def test_long_string_with_one_special_character(at, special):
    text = "x" * at + special + "y" * (999_999 - at)
    assert dralix.dumps(text) == reference(text)


def test_long_strings():
    plain = "abcdefghij" * 100_000
    assert dralix.dumps(plain) == '"' + plain + '"'
    dense = '"\\\n' * 50_000  # nothing but escapes
    assert dralix.dumps(dense) == reference(dense)
    mixed = ("é" * 37 + "\n" + "東" * 11 + '"') * 3000
    assert dralix.dumps(mixed) == reference(mixed)


@pytest.mark.parametrize("text", ["\ud800", "a\udfff", "x" * 20 + "\udc80" + "y"])
def test_lone_surrogate_fails_with_the_interpreters_error(text):
    with pytest.raises(UnicodeEncodeError) as expected:
        text.encode("utf-8")
    for value in (text, [1, text], {text: 1}, {"k": text}, Sub(text)):
        with pytest.raises(UnicodeEncodeError) as info:
            dralix.dumps(value)
        assert str(info.value) == str(expected.value)
        assert getattr(info.value, "__notes__", None) is None


# Text drawn mostly from the characters that matter: specials, their neighbours, multi-byte ones.
INTERESTING = st.sampled_from('"\\/\x00\x01\x1f\x20\x21\x7f\x80\xa2\xdcé\u2028\uffff😀a')
TEXT = st.one_of(
    st.text(st.characters(blacklist_categories=("Cs",))),
    st.lists(st.one_of(INTERESTING, st.characters(blacklist_categories=("Cs",))), max_size=80).map("".join),
)


@settings(max_examples=500, deadline=None)
@given(TEXT)
def test_matches_the_reference_encoder(text):
    assert written(text) == reference(text)
