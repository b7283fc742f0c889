import json

import dralix
import pytest
from hypothesis import given, settings, strategies as st

from decode_support import DEPTH_REFUSED, assert_fragment_error


@pytest.mark.parametrize(
    "data",
    [
        b" [ ] ",
        b"1",
        b'{"a":1,"a":2}',  # keys are not compared
        b"1e308",
        b"9" * 10000,  # integers are only scanned
        b'"\\u00e9"',
        b'"\\uD83D\\uDE00"',
        b'"\x7f"',
        b'"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"',
        b'"\xf4\x8f\xbf\xbf"',  # U+10FFFF
        b'"\xed\x9f\xbf\xee\x80\x80"',  # U+D7FF and U+E000, either side of the surrogates
        b"[" * 3000 + b"]" * 3000,
    ],
)
def test_accepted(data):
    dralix.Fragment(data)


@pytest.mark.parametrize(
    "data, message, position",
    [
        (b"", "unexpected EOF", 0),
        (b" \t\r\n", "unexpected EOF", 4),
        (b"1 2", "expected EOF", 2),
        (b"1\x00", "expected EOF", 1),
        (b"nul", 'expected "null"', 1),
        (b"tru", 'expected "true"', 1),
        (b"fals", 'expected "false"', 1),
        (b"[1,]", "expected a JSON value", 3),
        (b"[1 2]", "expected list item", 4),
        (b"01", "expected EOF", 1),
        (b"{1:2}", "expected map item", 2),
        (b'{"a" 1}', "expected map item", 5),
        (b'{"a":1,}', "expected map item", 7),
        (b'{"a":', "unexpected EOF", 5),
        (b"-", "unexpected EOF", 1),
        (b"-x", "expected a decimal digit", 2),
        (b"1.", "unexpected EOF", 2),
        (b"1.x", "expected a decimal digit", 3),
        (b"1e+", "unexpected EOF", 3),
        (b".5", "expected a JSON value", 0),
        (b"+1", "expected a JSON value", 0),
        (b"NaN", "expected a JSON value", 0),
        (b"Infinity", "expected a JSON value", 0),
        (b"\xef\xbb\xbf{}", "expected a JSON value", 0),
        (b"1e400", "invalid number", 5),
        (b"-1e400", "invalid number", 6),
        (b'"\xc3\x28"', "invalid UTF-8 encoding", 4),
        (b'"\xed\xa0\x80"', "invalid UTF-8 encoding", 5),  # encoded surrogate
        (b'"\xc0\x80"', "invalid UTF-8 encoding", 4),  # overlong
        (b'"\xf4\x90\x80\x80"', "invalid UTF-8 encoding", 6),  # above U+10FFFF
        (b'"\xe2\x82"', "invalid UTF-8 encoding", 4),  # truncated
        (b'"\xbf"', "invalid UTF-8 encoding", 3),  # stray continuation
        (b'"\\n\xff"', "invalid UTF-8 encoding", 5),  # in the rebuilt content
        (b'{"\xff":1}', "invalid UTF-8 encoding", 4),  # keys are checked too
        (b'"\x1f"', "unescaped control character in string", 1),
        (b'"\t"', "unescaped control character in string", 1),
        (b'"\\q"', "invalid string escape sequence", 3),
    ],
)
def test_rejected(data, message, position):
    assert_fragment_error(data, message, position)


@pytest.mark.parametrize("data, limit, position", DEPTH_REFUSED)
def test_depth_limit_refuses(data, limit, position):
    assert_fragment_error(data, "depth limit exceeded", position, depth_limit=limit)


@pytest.mark.parametrize(
    "data, limit",
    [(b"1", 2), (b"[]", 2), (b"{}", 2), (b"[1]", 3), (b'{"a":[{"b":null}]}', 5), (b"[" * 3000 + b"]" * 3000, 3001)],
)
def test_depth_limit_accepts(data, limit):
    dralix.Fragment(data, depth_limit=limit)


def test_depth_check_precedes_the_end_of_input():
    assert_fragment_error(b"[", "unexpected EOF", 1, depth_limit=2)


def outcome(call):
    try:
        call()
    except UnicodeDecodeError as e:
        return (("invalid UTF-8 encoding",), e.__notes__)
    except ValueError as e:
        assert type(e) is ValueError
        return (e.args, e.__notes__)
    return None


def agree(data: bytes):
    """The syntax check reports exactly what decoding reports, except that string content which
    is not UTF-8 is the interpreter's UnicodeDecodeError for the decoder."""
    assert outcome(lambda: dralix.Fragment(data)) == outcome(lambda: dralix.loadb(data)), data


json_texts = st.recursive(
    st.none() | st.booleans() | st.integers() | st.floats(allow_nan=False) | st.text(max_size=6),
    lambda children: st.lists(children, max_size=4) | st.dictionaries(st.text(max_size=4), children, max_size=4),
    max_leaves=20,
).map(lambda v: json.dumps(v, ensure_ascii=False).encode())


@settings(max_examples=300, deadline=None)
@given(json_texts, st.data())
def test_acceptance_matches_the_decoder_on_mutated_documents(document, data):
    # Truncations, substitutions and insertions of bytes that matter to the grammar.
    agree(document)
    cut = data.draw(st.integers(0, len(document)))
    agree(document[:cut])
    at = data.draw(st.integers(0, max(len(document) - 1, 0)))
    byte = data.draw(st.sampled_from(b'{}[]",:\\ \t-+.eE0123456789tfnulx\x00\x1f\xc3\xa9\xff\xed'))
    agree(document[:at] + bytes([byte]) + document[at + 1 :])
    agree(document[:at] + bytes([byte]) + document[at:])


@settings(max_examples=300, deadline=None)
@given(st.binary(max_size=16))
def test_acceptance_matches_the_decoder_on_arbitrary_bytes(data):
    agree(data)


def test_every_truncation_of_a_document():
    document = json.dumps(
        {"k\u00e9y": [1, -2.5e-3, True, None, "s\\t\u20ac\U0001f600", {"": []}], "n": 12345678901234567890},
        ensure_ascii=False,
        indent=1,
    ).encode()
    for cut in range(len(document) + 1):
        agree(document[:cut])
