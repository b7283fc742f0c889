import gc
import json
import weakref

import dralix
import pytest
from hypothesis import given, settings, strategies as st

from decode_support import DEPTH_REFUSED, assert_syntax_error, decode_all, forms, note


@pytest.mark.parametrize(
    "data, expected",
    [
        (b" 1 ", 1),
        (b"true", True),
        (b"false", False),
        (b"null", None),
        (b'"x"', "x"),
        (b"2", 2),
        (b"[ ]", []),
        (b"{ }", {}),
        (b"[1,[2,[3,{}]],[]]", [1, [2, [3, {}]], []]),
        (b' \t\r\n{ "a" : [ true , false , null ] , "b" : { } } \n', {"a": [True, False, None], "b": {}}),
        (b'{"a":1,"a":2}', {"a": 2}),
        (b'{"a":{"b":{"c":[[["d"]]]}}}', {"a": {"b": {"c": [[["d"]]]}}}),
        (b"[" + b",".join(b"%d" % i for i in range(1000)) + b"]", list(range(1000))),
    ],
)
def test_values(data, expected):
    assert decode_all(data) == expected


@pytest.mark.parametrize(
    "data, message, position",
    [
        (b"", "unexpected EOF", 0),
        (b"   ", "unexpected EOF", 3),
        (b"[", "unexpected EOF", 1),
        (b"[ \n", "unexpected EOF", 3),
        (b"[1", "unexpected EOF", 2),
        (b"[1 ", "unexpected EOF", 3),
        (b"[1,", "unexpected EOF", 3),
        (b"[1, ", "unexpected EOF", 4),
        (b"{", "unexpected EOF", 1),
        (b"{  ", "unexpected EOF", 3),
        (b'{"a":', "unexpected EOF", 5),
        (b'{"a": ', "unexpected EOF", 6),
        (b'{"a":1', "unexpected EOF", 6),
        (b'{"a":1 ', "unexpected EOF", 7),
        (b"[1,]", "expected a JSON value", 3),
        (b"]", "expected a JSON value", 0),
        (b"\xef\xbb\xbf1", "expected a JSON value", 0),  # byte-order mark
        (b"\x0c1", "expected a JSON value", 0),  # form feed is not whitespace
        (b"NaN", "expected a JSON value", 0),
        (b"Infinity", "expected a JSON value", 0),
        (b"[1 2]", "expected list item", 4),
        (b"[1}", "expected list item", 3),
        (b"{1:2}", "expected map item", 2),
        (b"{ x", "expected map item", 3),
        (b'{"a" 1}', "expected map item", 5),
        (b'{"a"', "expected map item", 4),
        (b'{"a" ', "expected map item", 5),
        (b'{"a":1,}', "expected map item", 7),
        (b'{"a":1,', "expected map item", 7),
        (b'{"a":1, ', "expected map item", 8),
        (b'{"a":1 x', "expected map item", 8),
        (b'{"a":1]', "expected map item", 7),
        (b"nul", 'expected "null"', 1),
        (b"nulL", 'expected "null"', 1),
        (b"tru", 'expected "true"', 1),
        (b"trUe", 'expected "true"', 1),
        (b"fals", 'expected "false"', 1),
        (b"falsE", 'expected "false"', 1),
        (b"[t]", 'expected "true"', 2),
        (b"nullx", "expected EOF", 4),
        (b"1 2", "expected EOF", 2),
        (b"1\x00", "expected EOF", 1),
        (b"[] ]", "expected EOF", 3),
        (b'"\xc3\xa9"x', "expected EOF", 4),  # offsets count UTF-8 bytes, not characters
    ],
)
def test_syntax_errors(data, message, position):
    assert_syntax_error(data, message, position)


@pytest.mark.parametrize("value", [bytearray(b"1"), memoryview(b"1"), 1, None, [b"1"]])
def test_rejected_input_types(value):
    with pytest.raises(TypeError) as info:
        dralix.loads(value)
    assert info.value.args == ("expected a str or bytes",)
    assert not hasattr(info.value, "__notes__")


def test_subclasses_of_str_and_bytes_are_read_by_content():
    class S(str):
        def __str__(self):
            raise AssertionError

    class B(bytes):
        pass

    assert dralix.loads(S('{"a":[1]}')) == {"a": [1]}
    assert dralix.loads(B(b'{"a":[1]}')) == {"a": [1]}


def test_str_without_utf8_form_passes_the_interpreter_error_through():
    with pytest.raises(UnicodeEncodeError) as info:
        dralix.loads('"\ud800"')
    assert not hasattr(info.value, "__notes__")


def test_keys_are_fresh_objects():
    first, second = dralix.loads('[{"key":1},{"key":2}]')
    (k1,), (k2,) = first, second
    assert k1 == k2 and k1 is not k2
    # A duplicate key keeps the first key object and its position, with the last value.
    assert list(dralix.loads('{"a":1,"b":2,"a":3}').items()) == [("a", 3), ("b", 2)]


def test_member_values_are_owned_once():
    # A value replaced by a later duplicate is released at once, before the object closes; the
    # kept values live exactly as long as the result.
    class Held:
        pass

    refs = []

    def hook(d):
        if "n" in d:
            held = Held()
            refs.append(weakref.ref(held))
            return held
        assert refs[0]() is None and refs[1]() is d["a"]
        return d

    result = dralix.loads('{"a":{"n":1},"a":{"n":2},"b":{"n":3}}', object_hook=hook)
    assert [r() is not None for r in refs] == [False, True, True]
    del result
    assert [r() for r in refs] == [None, None, None]


def test_hook_runs_on_every_object_in_closing_order():
    seen = []

    def hook(d):
        seen.append(d)
        return ("hooked", len(seen))

    result = dralix.loads('{"a":{},"b":[{}],"c":[1]}', object_hook=hook)
    assert seen == [{}, {}, {"a": ("hooked", 1), "b": [("hooked", 2)], "c": [1]}]
    assert result == ("hooked", 3)


@pytest.mark.parametrize("returned", [None, 0, "x", []])
def test_hook_result_replaces_the_dict_whatever_its_type(returned):
    assert dralix.loads('[{"a":1},{}]', object_hook=lambda d: returned) == [returned, returned]


def test_hook_receives_the_dict_it_may_keep():
    kept = []
    dralix.loads('{"x":{"y":1}}', object_hook=lambda d: kept.append(d) or d)
    assert kept == [{"y": 1}, {"x": {"y": 1}}]
    assert kept[1]["x"] is kept[0]


def test_hook_may_decode_again():
    # Each call keeps its state to itself: a hook running its own decode with its own hook.
    hook = lambda d: dralix.loads('{"x":[{}]}', object_hook=lambda inner: len(inner))
    assert dralix.loads('[{"a":1},{}]', object_hook=hook) == [1, 1]


def test_hook_is_not_used_for_arrays():
    assert dralix.loads("[[1],[]]", object_hook=lambda d: 1 / 0) == [[1], []]


@pytest.mark.parametrize(
    "data, position",
    [
        (b"{}", 2),
        (b'[1, {"a": 1} ]', 12),
        (b'{"outer": {"inner": 1}}', 22),
        (b'  {"a":[]}  ', 10),
    ],
)
def test_hook_failure_passes_its_exception_with_one_note(data, position):
    raised = KeyError("boom")

    def hook(d):
        raise raised

    for given in forms(data):
        with pytest.raises(KeyError) as info:
            dralix.loads(given, object_hook=hook)
        assert info.value is raised
        assert info.value.__notes__ == note(position)
        del raised.__notes__


def test_nothing_survives_a_failure():
    # Objects built before the failure, held in open frames, must all be released.
    class Tracked:
        pass

    refs = []

    def hook(d):
        t = Tracked()
        refs.append(weakref.ref(t))
        return t

    data = '[{"a":1},[{"b":2},{"c":[{}]}],{"d":{"e":{}}}, x]'
    for given in (data, data.encode()):
        with pytest.raises(ValueError):
            dralix.loads(given, object_hook=hook)
    gc.collect()
    assert refs and all(r() is None for r in refs)


@pytest.mark.parametrize("data, limit, position", DEPTH_REFUSED)
def test_depth_limit_refuses_values_at_the_limit(data, limit, position):
    for given in forms(data):
        with pytest.raises(ValueError) as info:
            dralix.loads(given, depth_limit=limit)
        assert info.value.args == ("depth limit exceeded",)
        assert info.value.__notes__ == note(position)


@pytest.mark.parametrize(
    "data, limit",
    [
        (b"1", 2),
        (b"[]", 2),
        (b"{}", 2),
        (b"[1]", 3),
        (b"[[]]", 3),
        (b'{"a":[{"b":null}]}', 5),
    ],
)
def test_depth_limit_accepts_values_below_the_limit(data, limit):
    assert dralix.loads(data, depth_limit=limit) == json.loads(data)


def test_depth_limit_accepts_deep_nesting_below_the_limit():
    value = dralix.loads(b"[" * 3000 + b"]" * 3000, depth_limit=3001)
    for _ in range(2999):
        (value,) = value
    assert value == []


@pytest.mark.parametrize(
    "data, limit, message, position",
    [
        (b"[", 2, "unexpected EOF", 1),  # the container itself is allowed, then input ends
        (b"[ 1", 2, "depth limit exceeded", 2),  # checked before the byte is looked at
        (b"1", 1, "depth limit exceeded", 0),
        (b"", 1, "depth limit exceeded", 0),
        (b"[1]", 2, "depth limit exceeded", 1),
        (b'{"a":[{"b":null}]}', 4, "depth limit exceeded", 11),
    ],
)
def test_depth_limit_rows_agree_with_the_syntax_check(data, limit, message, position):
    assert_syntax_error(data, message, position, depth_limit=limit)


def test_a_million_nested_arrays():
    depth = 1_000_000
    value = dralix.loads(b"[" * depth + b"]" * depth)
    for _ in range(depth - 1):
        (value,) = value
    assert value == []
    dralix.Fragment(b"[" * depth + b"]" * depth)
    with pytest.raises(ValueError) as info:
        dralix.loads(b'[{"a":' * depth + b"x")
    assert info.value.__notes__ == note(6 * depth)


# Documents in stdlib json's own data model, written out with every whitespace and escaping
# variant the encoder can produce.
json_values = st.recursive(
    st.none()
    | st.booleans()
    | st.integers()
    | st.floats(allow_nan=False, allow_infinity=False)
    | st.text(),
    lambda children: st.lists(children, max_size=6) | st.dictionaries(st.text(max_size=8), children, max_size=6),
    max_leaves=40,
)


@settings(max_examples=300, deadline=None)
@given(json_values, st.booleans(), st.sampled_from([None, 0, 2, "\t"]), st.sampled_from([(",", ":"), (", ", ": "), (" ,\n", " :\r\n")]))
def test_round_trip_of_stdlib_output(value, ensure_ascii, indent, separators):
    text = json.dumps(value, ensure_ascii=ensure_ascii, indent=indent, separators=separators)
    expected = json.loads(text)
    assert dralix.loads(text) == expected
    assert dralix.loadb(text.encode()) == expected
    dralix.Fragment(text.encode())


@settings(max_examples=200, deadline=None)
@given(json_values)
def test_hook_sees_what_stdlib_hook_sees(value):
    text = json.dumps(value)
    seen, expected = [], []
    dralix.loads(text, object_hook=lambda d: seen.append(dict(d)) or d)
    json.loads(text, object_hook=lambda d: expected.append(dict(d)) or d)
    assert seen == expected
