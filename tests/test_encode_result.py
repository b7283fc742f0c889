"""The str result of dumps: the same str a full UTF-8 decode of dumpb's bytes gives, whatever mix
of ASCII, one-, two- and four-byte characters and fragments the text holds."""

import json

import pytest
from hypothesis import given, settings, strategies as st

import dralix


def stdlib(value):
    return json.dumps(value, ensure_ascii=False, separators=(",", ":"))


class Sub(str):
    pass


def hook(value):
    # Hook results are written like any other str.
    return "".join(sorted(value))


# The widest character decides the result's storage; a wrong guess gives a str that compares
# unequal to the expected one even when the characters agree.
MIXES = [
    "plain ascii",
    "",
    ["ascii", "café"],
    ["café", "ÿ", "\x80"],
    {"clé": "valeur", "k": 1},
    ["a" * 40 + "é", "Ā"],
    ["東京", "ascii", "é"],
    ["\uffff", "x"],
    ["🙂", "é", "東京", "plain"],
    {"😀": ["\U0010ffff", "\u0100"]},
    [Sub("café"), Sub("plain"), Sub("🙂")],
    ["line\nbreak é", "quote \" 東", "tab\t🙂"],
    ["x" * 17 + "é" + "y" * 31 + "東" * 5 + "z" * 64 + "🙂"],
    [1, 2.5, None, True, "ü" * 1000],
    # Short pieces of text between copied strs that begin and end with ASCII: a block of the
    # piece reaches into the str after it.
    [{"k": "ab" + "é" * 9, "é": "c" * 20 + "東" * 6 + "d", "n": [1, "x"]}] * 3 + ["🙂" * 5 + "e"],
]


@pytest.mark.parametrize("value", MIXES)
def test_str_result_equals_the_decoded_bytes(value):
    text = dralix.dumps(value)
    assert text == dralix.dumpb(value).decode()
    assert json.loads(text) == json.loads(stdlib(value))


@pytest.mark.parametrize("extra", ["é", "東", "🙂"])
def test_hook_results_count_in_the_text(extra):
    value = [frozenset({extra, "a"}), "b"]
    assert dralix.dumps(value, object_hook=hook) == stdlib([hook(value[0]), "b"])


def test_fresh_hook_results_outlive_their_step():
    # The str result copies each non-ASCII str's characters from the str itself, at the end: a hook
    # result released after its step (its memory free for the next one) must still be the one read.
    value = [frozenset({f"é{i}", "東" * (i % 3)}) for i in range(300)]
    assert dralix.dumps(value, object_hook=hook) == stdlib([hook(item) for item in value])


@pytest.mark.parametrize("key", ["clé", "東京", "🙂", "é\"q", "\u0100\n", "ключ \"в кавычках\"", "é" * 10 + "\\", "éé\"éé"])
def test_non_ascii_keys_and_escapes_between_copied_strs(key):
    # Keys are copied like values; a str with an escape is not copied but decoded from the text
    # (the last three keys are long enough to be copied but for their escapes).
    value = {key: ["ü" * 20, "a\\é", "東" * 17 + "\t"], "x": {key: "🙂" * 9}}
    text = dralix.dumps(value)
    assert text == dralix.dumpb(value).decode() and json.loads(text) == value


@pytest.mark.parametrize(
    "fragment, expected",
    [
        (b'"caf\xc3\xa9"', '"café"'),
        (b'"\xf0\x9f\x99\x82"', '"🙂"'),
        (b"[1,2]", "[1,2]"),
        (b"", ""),
    ],
)
@pytest.mark.parametrize("around", ["ascii", "é", "東"])
def test_fragments_in_the_text(fragment, expected, around):
    value = [around, dralix.Fragment(fragment), around] if fragment else [around, around]
    joined = f'["{around}",{expected},"{around}"]' if fragment else f'["{around}","{around}"]'
    assert dralix.dumps(value) == joined
    assert dralix.dumpb(value) == joined.encode()


def test_unvalidated_fragment_that_is_not_utf8():
    try:
        dralix.Fragment(b"[", validate=False)
    except (TypeError, ValueError):
        pytest.skip("Fragment does not take validate yet")
    fragment = dralix.Fragment(b'"\xff"', validate=False)
    assert dralix.dumpb(["é", fragment]) == '["é",'.encode() + b'"\xff"]'
    with pytest.raises(UnicodeDecodeError):
        dralix.dumps(["é", fragment])


TEXT = st.text(st.characters(blacklist_categories=("Cs",)), max_size=40)
DOCUMENTS = st.recursive(
    st.one_of(TEXT, st.integers(), st.none()),
    lambda inner: st.one_of(st.lists(inner, max_size=6), st.dictionaries(TEXT, inner, max_size=6)),
    max_leaves=30,
)


@settings(max_examples=300, deadline=None)
@given(DOCUMENTS)
def test_random_documents(value):
    text = dralix.dumps(value)
    assert text == dralix.dumpb(value).decode()
    assert json.loads(text) == value


def test_every_width_boundary_at_every_offset():
    # The str is widened from the encoder's own UTF-8 sixteen bytes a step: each boundary of
    # UTF-8 length and str width at every byte offset of the first blocks, after and before text
    # of every width.
    boundaries = ["\x7f", "\x80", "\xff", "\u0100", "\u07ff", "\u0800", "\uffff", "\U00010000", "\U0010ffff"]
    fillers = ["a", "é", "ж", "中", "😀"]
    for character in boundaries:
        for before in fillers:
            for after in fillers:
                for count in range(14):
                    for value in ("a" * (count % 4) + before * count + character + after * 5,
                                  [before * count, character, after * count]):
                        text = dralix.dumps(value)
                        assert text == stdlib(value) and type(text) is str, ascii(value)
