"""The Fragment type: constructor arguments and options, what an instance holds, and the type
object itself."""

import ctypes
import io
import pickle
import sys
import weakref

import pytest

import dralix
from dralix import Fragment, dump, dumpb, dumps
from interpreter import not_free_threaded


class Blob(bytes):
    pass


def test_holds_the_very_bytes_object_and_releases_it():
    data = Blob(b"[1, 2]")
    before = sys.getrefcount(data)
    fragments = [Fragment(data) for _ in range(10)]
    assert sys.getrefcount(data) == before + 10
    del fragments
    assert sys.getrefcount(data) == before


@not_free_threaded("instances' references to their type are counted per thread, out of sys.getrefcount's sight")
def test_instances_balance_the_type_reference():
    before = sys.getrefcount(Fragment)
    fragments = [Fragment(b"1", validate=False) for _ in range(100)]
    del fragments
    assert sys.getrefcount(Fragment) == before


def test_failed_construction_keeps_nothing():
    data = b"1" * 50
    before = sys.getrefcount(data)
    for options in ({"validate": 1}, {"depth_limit": 0}, {"depth_limit": 1.5}, {"x": 1}):
        with pytest.raises((TypeError, ValueError)):
            Fragment(data, **options)
    assert sys.getrefcount(data) == before


@pytest.mark.parametrize(
    "value, type_name",
    [
        ("1", "str"),
        (bytearray(b"1"), "bytearray"),
        (memoryview(b"1"), "memoryview"),
        (1, "int"),
        (None, "NoneType"),
        ([], "list"),
    ],
)
def test_bytes_must_be_bytes(value, type_name):
    for call in (lambda: Fragment(value), lambda: Fragment(bytes=value), lambda: Fragment(value, validate=False)):
        with pytest.raises(TypeError) as caught:
            call()
        assert caught.value.args == (f"argument 'bytes': '{type_name}' object cannot be cast as 'bytes'",)


@pytest.mark.parametrize("value, type_name", [(1, "int"), (0, "int"), (None, "NoneType"), ("", "str")])
def test_validate_takes_only_booleans(value, type_name):
    with pytest.raises(TypeError) as caught:
        Fragment(b"1", validate=value)
    assert caught.value.args == (f"argument 'validate': '{type_name}' object cannot be cast as 'bool'",)


@pytest.mark.parametrize("data", [b"", b"not json", b"\xff\xfe", b"[1,", b"1 2", b"  "])
def test_validate_false_accepts_any_bytes(data):
    Fragment(data, validate=False)
    Fragment(data, validate=False, depth_limit=1)


@pytest.mark.parametrize(
    "limit, kind, message",
    [
        (0, ValueError, "invalid zero value"),
        (False, ValueError, "invalid zero value"),
        (-1, OverflowError, None),
        (2**64, OverflowError, None),
        (1.5, TypeError, "argument 'depth_limit': 'float' object cannot be interpreted as an integer"),
    ],
)
def test_depth_limit_is_converted_even_without_validation(limit, kind, message):
    with pytest.raises(kind) as caught:
        Fragment(b"1", validate=False, depth_limit=limit)
    assert type(caught.value) is kind
    if message is not None:
        assert caught.value.args == (message,)


def test_keywords_are_all_bound_before_options_are_converted():
    with pytest.raises(TypeError, match="unexpected keyword argument 'x'"):
        Fragment(b"1", validate=1, x=1)
    with pytest.raises(TypeError, match="unexpected keyword argument 'x'"):
        Fragment(b"1", **{"depth_limit": 0, "x": 1})


def test_no_instance_without_the_constructor():
    with pytest.raises(TypeError):
        object.__new__(Fragment)
    assert isinstance(Fragment.__new__(Fragment, b"1"), Fragment)


@pytest.mark.parametrize("name, value", [
    # the constructor replaced by one that skips it: the encoder would meet a fragment without bytes
    ("__new__", staticmethod(lambda cls, *args, **kwargs: object.__new__(cls))),
    ("contents", b"1"),
    ("anything", 1),
])
def test_type_is_immutable(name, value):
    with pytest.raises(TypeError, match="immutable type"):
        setattr(Fragment, name, value)
    assert dralix.dumps([Fragment(b"1")]) == "[1]"


def test_instance_made_around_the_constructor_is_refused():
    # C code can still allocate an instance without its bytes; the encoder must not read them.
    alloc = ctypes.pythonapi.PyType_GenericAlloc
    alloc.restype, alloc.argtypes = ctypes.py_object, [ctypes.py_object, ctypes.c_ssize_t]
    empty = alloc(Fragment, 0)
    for encode in (dralix.dumps, dralix.dumpb):
        with pytest.raises(TypeError, match="^Fragment object has no contents$"):
            encode([1, empty])
    del empty  # and its release tolerates the missing bytes


def test_not_a_base_type():
    with pytest.raises(TypeError, match="is not an acceptable base type"):

        class Sub(Fragment):
            pass


def test_type_object():
    assert Fragment.__module__ == "builtins"
    assert Fragment.__name__ == Fragment.__qualname__ == "Fragment"
    assert Fragment.__text_signature__ == "(bytes, *, validate=True, depth_limit=None)"
    assert set(vars(Fragment)) <= {"__new__", "__doc__", "__module__", "__text_signature__"}


def test_instances_have_no_state_of_their_own():
    fragment = Fragment(b"1")
    assert not hasattr(fragment, "__dict__")
    with pytest.raises(AttributeError):
        fragment.contents = b"2"
    with pytest.raises(TypeError):
        weakref.ref(fragment)
    with pytest.raises(TypeError):
        pickle.dumps(fragment)


def test_identity_semantics():
    data = b"[1]"
    a, b = Fragment(data), Fragment(data)
    assert a != b and a == a
    assert dumps([a, b]) == "[[1],[1]]"


SYNTAX = [
    # (bytes, depth_limit, message, location); message None means accepted
    (b"", None, "unexpected EOF", 0),
    (b"1 2", None, "expected EOF", 2),
    (b"  1  ", None, None, None),
    (b"[1]", 2, "depth limit exceeded", 1),
    (b"[1]", 3, None, None),
    (b"[]", 2, None, None),
    (b"1", 1, "depth limit exceeded", 0),
    (b'{"a": [true, false, null]}', None, None, None),
]


@pytest.mark.parametrize("data, limit, message, location", SYNTAX)
def test_syntax_check(data, limit, message, location):
    if message is None:
        Fragment(data, depth_limit=limit)
        return
    with pytest.raises(ValueError) as caught:
        Fragment(data, depth_limit=limit)
    assert type(caught.value) is ValueError
    assert caught.value.args == (message,)
    assert caught.value.__notes__ == [f"at input location {location}"]


def test_contents_are_copied_verbatim():
    assert dumps([Fragment(b"  1  ")]) == "[  1  ]"
    assert dumps([Fragment(b"", validate=False)]) == "[]"
    assert dumpb({"a": Fragment(b'{"b":2}')}) == b'{"a":{"b":2}}'
    assert dumps(Fragment(Blob(b"[true]"))) == "[true]"


def test_unvalidated_bytes_that_are_not_utf8():
    fragment = Fragment(b'"\xff"', validate=False)
    assert dumpb([fragment]) == b'["\xff"]'
    with pytest.raises(UnicodeDecodeError):
        dumps([fragment])
    written = []

    class File:
        def write(self, text):
            written.append(text)

    with pytest.raises(UnicodeDecodeError):
        dump([fragment], File())
    assert written == []


def test_fragment_is_not_a_key():
    with pytest.raises(ValueError):
        dumps({Fragment(b'"k"'): 1})


def test_fragment_never_reaches_object_hook():
    seen = []
    assert dumps([Fragment(b"1")], object_hook=lambda value: seen.append(value)) == "[1]"
    assert seen == []
    f = io.StringIO()
    dump(Fragment(b"[]"), f)
    assert f.getvalue() == "[]"
