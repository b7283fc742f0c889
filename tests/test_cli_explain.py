"""The command's explanation of a refused document: the re-reading that finds the culprit, the
expectation of the place and the JSON Pointer must name the very error the module reported."""

import json

import dralix
import pytest
from hypothesis import given, settings, strategies as st

from dralix_cli.checking import check_document
from dralix_cli.explain import KINDS, diagnose


def module_error(data: bytes):
    try:
        dralix.Fragment(data)
    except ValueError as error:
        return KINDS[str(error)], int(error.__notes__[0].rsplit(" ", 1)[1])
    return None


def assert_agrees(data: bytes):
    reported = module_error(data)
    if reported is None:
        return
    finding = diagnose(data, reported[1])
    assert finding is not None and (finding.kind, finding.position) == reported, (data, finding, reported)
    assert 0 <= finding.culprit <= len(data)
    # The culprit stands on a character boundary wherever the input is UTF-8.
    try:
        data.decode("utf-8")
    except UnicodeDecodeError:
        return
    data[:finding.culprit].decode("utf-8")


json_texts = st.recursive(
    st.none() | st.booleans() | st.integers() | st.floats(allow_nan=False) | st.text(max_size=6),
    lambda children: st.lists(children, max_size=4) | st.dictionaries(st.text(max_size=4), children, max_size=4),
    max_leaves=20,
).flatmap(lambda v: st.sampled_from([json.dumps(v, ensure_ascii=False).encode(), json.dumps(v, indent=1).encode()]))

GRAMMAR_BYTES = b'{}[]",:\\/ \t\r\n-+.eE0123456789abtfnulrx\x00\x1f\xc3\xa9\xff\xed\xe4\xb8\xf0'


@settings(max_examples=500, deadline=None)
@given(json_texts, st.data())
def test_the_explanation_names_the_modules_error_on_mutated_documents(document, data):
    cut = data.draw(st.integers(0, len(document)))
    assert_agrees(document[:cut])
    at = data.draw(st.integers(0, max(len(document) - 1, 0)))
    insert = data.draw(st.binary(min_size=1, max_size=3) | st.lists(st.sampled_from(GRAMMAR_BYTES), min_size=1, max_size=3).map(bytes))
    assert_agrees(document[:at] + insert + document[at + 1:])
    assert_agrees(document[:at] + insert + document[at:])


@settings(max_examples=300, deadline=None)
@given(st.lists(st.sampled_from([b'"', b"\\", b"u", b"d83d", b"dc00", b"ab", b"\xe4\xb8\xad", b"\xf0\x9f\x98\x80",
                                 b"\xff", b"\xc3", b"n", b"x", b"\t", b"]"]), max_size=8))
def test_the_explanation_names_the_modules_error_in_strings(pieces):
    assert_agrees(b'["' + b"".join(pieces))
    assert_agrees(b'{"' + b"".join(pieces) + b'":1}')


# (document, column of the culprit, message)
MESSAGES = [
    # The three documents of the first report, where a person points.
    (b"[1 2]", 4, "expected ',' or ']' after a list item, found '2'"),
    (b'{"a": [1, 2}', 12, "expected ',' or ']' after a list item, found '}' at /a"),
    (b"tru}", 4, "expected \"true\", found '}' after 'tru'"),
    # Every place of every kind.
    (b"", 1, "expected a value, found the end of the input"),
    (b"[1,]", 4, "expected a value, found ']' at /1"),
    (b'{"a":}', 6, "expected a value, found '}' at /a"),
    (b"[", 2, "expected a value or ']' after '[', found the end of the input"),
    (b"[1", 3, "expected ',' or ']' after a list item, found the end of the input"),
    (b"{", 2, "expected an object key (a string) or '}' after '{', found the end of the input"),
    (b"{1:2}", 2, "expected an object key (a string) or '}' after '{', found '1'"),
    (b'{"a" 1}', 6, "expected ':' after an object key, found '1'"),
    (b'{"a"', 5, "expected ':' after an object key, found the end of the input"),
    (b'{"a":1 "b":2}', 8, "expected ',' or '}' after an object member, found '\"'"),
    (b'{"a":1', 7, "expected ',' or '}' after an object member, found the end of the input"),
    (b'{"a":1,}', 8, "expected an object key (a string) after ',', found '}'"),
    (b'{"a":1,', 8, "expected an object key (a string) after ',', found the end of the input"),
    (b"[] 1", 4, "expected the end of the document after its value, found '1'"),
    (b"nulL", 4, "expected \"null\", found 'L' after 'nul'"),
    (b"[fals", 6, "expected \"false\", found the end of the input after 'fals' at /0"),
    (b"-x", 2, "expected a digit after '-', found 'x'"),
    (b"[-", 3, "expected a digit after '-', found the end of the input at /0"),
    (b"1.e5", 3, "expected a digit after the decimal point, found 'e'"),
    (b"1e+", 4, "expected a digit in the exponent, found the end of the input"),
    (b'{"n": 1e400}', 7, "number out of range: 1e400 is beyond the largest double at /n"),
    (b'["abc', 6, "expected '\"' to end the string, found the end of the input at /0 (the string starts at 1:2)"),
    (b'["a\\x"]', 5, "invalid escape '\\x' in a string: the escapes are \\\" \\\\ \\/ \\b \\f \\n \\r \\t and \\u with four hexadecimal digits at /0"),
    (b'["\\u00G0"]', 7, "expected four hexadecimal digits after '\\u', found 'G' at /0"),
    (b'["\\u12"]', 7, "expected four hexadecimal digits after '\\u', found '\"' at /0"),
    ('["\\uab中"]'.encode(), 7, "expected four hexadecimal digits after '\\u', found '中' at /0"),
    (b'"\\ude00"', 2, "lone low surrogate '\\ude00': it must follow a high surrogate (\\ud800 to \\udbff)"),
    (b'"\\ud83d"', 8, "expected a low surrogate (\\udc00 to \\udfff) after the high surrogate '\\ud83d', found '\"'"),
    (b'"\\ud83d\\u0041"', 8, "expected a low surrogate (\\udc00 to \\udfff) after the high surrogate '\\ud83d', found '\\u0041'"),
    (b'{"a\tb": 1}', 4, "unescaped control character U+0009 in a string: write it as \\t"),
    (b'["\\n\x01"]', 5, "unescaped control character U+0001 in a string: write it as \\u0001 at /0"),
    (b'{"k": ["caf\xe9"]}', 12, "invalid UTF-8 in string: byte 0xe9, invalid continuation byte at /k/0"),
    (b'["\\u\xff000"]', 5, "invalid UTF-8 in string: byte 0xff, invalid start byte at /0"),
    # RFC 6901: "~" and "/" in a key are escaped; the innermost value is named.
    (b'{"a/b": {"m~n": [true, nul]}}', 27, "expected \"null\", found ']' after 'nul' at /a~1b/m~0n/1"),
    (b'{"statuses": [{}, {}, {}, {"user": {"id" 1}}]}', 42, "expected ':' after an object key, found '1' at /statuses/3/user"),
]


@pytest.mark.parametrize("document, column, message", MESSAGES, ids=lambda v: repr(v)[:40])
def test_each_place_says_what_it_expected(document, column, message):
    (problem,) = check_document("x.json", document).problems
    assert (problem.where.column, problem.message) == (column, message)
