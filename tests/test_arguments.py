"""Argument binding, option conversion and the file shims of the six functions."""

import functools
import io
import operator
import re

import pytest
from hypothesis import assume, given
from hypothesis import strategies as st

from dralix import Fragment, dump, dumpb, dumps, load, loadb, loads

F = io.StringIO()

BINDING = [
    # (callable, args, kwargs, message)
    (dumps, (), {}, "dumps() missing 1 required positional argument: 'value'"),
    (dumpb, (), {}, "dumpb() missing 1 required positional argument: 'value'"),
    (dump, (), {}, "dump() missing 2 required positional arguments: 'value' and 'file'"),
    (dump, (1,), {}, "dump() missing 1 required positional argument: 'file'"),
    (dump, (), {"file": F}, "dump() missing 1 required positional argument: 'value'"),
    (loads, (), {}, "loads() missing 1 required positional argument: 'json'"),
    (loadb, (), {"object_hook": None}, "loadb() missing 1 required positional argument: 'json'"),
    (load, (), {}, "load() missing 1 required positional argument: 'file'"),
    (Fragment, (), {}, "Fragment.__new__() missing 1 required positional argument: 'bytes'"),
    # "arguments" stays plural whatever the count
    (dumps, (1, 2), {}, "dumps() takes 1 positional arguments but 2 were given"),
    (dump, (1, F, 3), {}, "dump() takes 2 positional arguments but 3 were given"),
    (loads, ("1", None), {}, "loads() takes 1 positional arguments but 2 were given"),
    (load, (F, None, None), {}, "load() takes 1 positional arguments but 3 were given"),
    (Fragment, (b"1", b"2"), {}, "Fragment.__new__() takes 1 positional arguments but 2 were given"),
    (dumps, (1,), {"value": 2}, "dumps() got multiple values for argument 'value'"),
    (dump, (1, F), {"file": F}, "dump() got multiple values for argument 'file'"),
    (loadb, (b"1",), {"json": b"1"}, "loadb() got multiple values for argument 'json'"),
    (Fragment, (b"1",), {"bytes": b"2"}, "Fragment.__new__() got multiple values for argument 'bytes'"),
    (dumps, (1,), {"indent": 2}, "dumps() got an unexpected keyword argument 'indent'"),
    (dumps, (1,), {"depth_limit": 2}, "dumps() got an unexpected keyword argument 'depth_limit'"),
    (loads, ("1",), {"check_circular": True}, "loads() got an unexpected keyword argument 'check_circular'"),
    (load, (F,), {"fp": F}, "load() got an unexpected keyword argument 'fp'"),
    (Fragment, (b"1",), {"depth": 1}, "Fragment.__new__() got an unexpected keyword argument 'depth'"),
    (Fragment, (b"1",), {"Validate": True}, "Fragment.__new__() got an unexpected keyword argument 'Validate'"),
    # names compare as whole UTF-8 texts: no prefixes, no case folding
    (dumps, (1,), {"valu": 2}, "dumps() got an unexpected keyword argument 'valu'"),
    (dumps, (1,), {"objéct_hook": 2}, "dumps() got an unexpected keyword argument 'objéct_hook'"),
    # a name without UTF-8 text matches nothing and is shown as it is
    (dumps, (1,), {"\ud800": 2}, "dumps() got an unexpected keyword argument '\ud800'"),
    (Fragment, (b"1",), {"\udcff": 2}, "Fragment.__new__() got an unexpected keyword argument '\udcff'"),
    # binding fails before any option is looked at, and on the first bad keyword in order
    (dumps, (1, 2), {"object_hook": len}, "dumps() takes 1 positional arguments but 2 were given"),
    (dumps, (1,), {"indent": 1, "value": 2}, "dumps() got an unexpected keyword argument 'indent'"),
    (dumps, (1,), {"value": 2, "indent": 1}, "dumps() got multiple values for argument 'value'"),
    (dump, (), {"indent": 1}, "dump() got an unexpected keyword argument 'indent'"),
    (Fragment, (), {"depth": 1}, "Fragment.__new__() got an unexpected keyword argument 'depth'"),
    (dumps, (), {"object_hook": len}, "dumps() missing 1 required positional argument: 'value'"),
]


@pytest.mark.parametrize("function, args, kwargs, message", BINDING)
def test_binding_messages(function, args, kwargs, message):
    with pytest.raises(TypeError) as caught:
        function(*args, **kwargs)
    assert type(caught.value) is TypeError
    assert caught.value.args == (message,)


@given(st.text(max_size=12))
def test_unknown_keyword_names_are_shown_verbatim(name):
    assume(name not in {"value", "object_hook", "check_circular", "bytes", "validate", "depth_limit"})
    for function, display in ((dumps, "dumps()"), (Fragment, "Fragment.__new__()")):
        with pytest.raises(TypeError) as caught:
            function(b"1", **{name: 1})
        assert caught.value.args == (f"{display} got an unexpected keyword argument '{name}'",)


def test_every_parameter_binds_by_keyword():
    assert dumps(value=None) == "null"
    assert dumpb(value=None, object_hook=None, check_circular=False) == b"null"
    f = io.StringIO()
    assert dump(file=f, value=None, check_circular=True) is None
    assert f.getvalue() == "null"
    Fragment(bytes=b"1", depth_limit=None, validate=True)


def test_keywords_reach_the_engines():
    assert dumps(value=1) == "1"
    f = io.StringIO()
    dump(value=[], file=f)
    assert f.getvalue() == "[]"
    assert loads(json="1") == 1
    assert loadb(json=b"[2]", depth_limit=3) == [2]
    assert load(file=io.StringIO("3")) == 3


class Holder:
    def method(self, value):
        return value


def plain(value):
    return value


OBJECT_HOOKS = [
    (len, "builtin_function_or_method"),
    (Holder().method, "method"),
    (functools.partial(plain), "partial"),
    (Holder, "type"),
    (print, "builtin_function_or_method"),
    (1, "int"),
    ("plain", "str"),
    (staticmethod(plain), "staticmethod"),
]


@pytest.mark.parametrize("hook, type_name", OBJECT_HOOKS)
@pytest.mark.parametrize("call", [lambda h: dumps(None, object_hook=h), lambda h: loads("1", object_hook=h)])
def test_object_hook_must_be_a_function(call, hook, type_name):
    with pytest.raises(TypeError) as caught:
        call(hook)
    assert str(caught.value) == f"argument 'object_hook': '{type_name}' object cannot be cast as 'function'"
    assert caught.value.__cause__ is None


@pytest.mark.parametrize("hook", [None, plain, lambda value: value])
def test_object_hook_accepts_functions_and_none(hook):
    assert dumps(None, object_hook=hook) == "null"
    assert dumpb(None, object_hook=hook) == b"null"


@pytest.mark.parametrize(
    "value, type_name",
    [(1, "int"), (0, "int"), (None, "NoneType"), ("yes", "str"), (1.0, "float"), ([], "list")],
)
def test_check_circular_takes_only_booleans(value, type_name):
    for function in (dumps, dumpb):
        with pytest.raises(TypeError) as caught:
            function(None, check_circular=value)
        assert str(caught.value) == f"argument 'check_circular': '{type_name}' object cannot be cast as 'bool'"
    with pytest.raises(TypeError, match="^argument 'check_circular': "):
        dump(None, io.StringIO(), check_circular=value)


@pytest.mark.parametrize("value", [True, False])
def test_check_circular_accepts_booleans(value):
    assert dumps(None, check_circular=value) == "null"


def numpy_like(name="bool_", module="numpy", **namespace):
    """A type that looks like a NumPy scalar type by its module and name, as NumPy's own do."""
    return type(name, (), {"__module__": module, **namespace})


class Counter:
    def __init__(self, result):
        self.result, self.calls = result, 0

    def __call__(self, *instance):
        self.calls += 1
        if isinstance(self.result, BaseException):
            raise self.result
        return self.result


@pytest.mark.parametrize("name", ["bool_", "bool"])
@pytest.mark.parametrize("truth", [True, False])
def test_numpy_bool_goes_through_its_truth_slot(name, truth):
    counter = Counter(truth)
    value = numpy_like(name, __bool__=counter)()
    assert dumps(None, check_circular=value) == "null"
    Fragment(b"1", validate=value)
    assert counter.calls == 2


@pytest.mark.parametrize(
    "name, module",
    [("bool_", "numpy.core"), ("bool8", "numpy"), ("Bool", "numpy"), ("bool_", "builtins"), ("int_", "numpy")],
)
def test_lookalikes_that_are_not_numpy_bool(name, module):
    counter = Counter(True)
    value = numpy_like(name, module, __bool__=counter)()
    with pytest.raises(TypeError) as caught:
        dumps(None, check_circular=value)
    assert str(caught.value) == f"argument 'check_circular': '{name}' object cannot be cast as 'bool'"
    assert counter.calls == 0


def test_numpy_bool_with_a_module_that_is_not_a_str():
    value = numpy_like(__module__=None)()
    with pytest.raises(TypeError, match="^argument 'check_circular': 'bool_' object cannot be cast as 'bool'$"):
        dumps(None, check_circular=value)


def test_numpy_bool_without_truth_slot():
    kind = numpy_like()
    with pytest.raises(TypeError) as caught:
        dumps(None, check_circular=kind())
    assert str(caught.value) == (
        "argument 'check_circular': object of type \"<class 'numpy.bool_'>\" does not define a '__bool__' conversion"
    ).replace('"', "'")


def test_numpy_bool_whose_truth_slot_raises():
    failure = ArithmeticError("broken scalar")
    with pytest.raises(ArithmeticError) as caught:
        dumps(None, check_circular=numpy_like(__bool__=Counter(failure))())
    assert caught.value is failure


def interpreter_message(call, *args):
    """The text of the TypeError the interpreter itself raises for `call(*args)`; its wording
    changes between versions, and ours must carry it unchanged behind the argument's name."""
    with pytest.raises(TypeError) as caught:
        call(*args)
    return str(caught.value)


def test_numpy_bool_whose_truth_slot_returns_an_int():
    value = numpy_like(__bool__=Counter(1))()
    with pytest.raises(TypeError) as caught:
        dumps(None, check_circular=value)
    assert str(caught.value) == "argument 'check_circular': " + interpreter_message(bool, value)


class Index:
    def __init__(self, result):
        self.result = result

    def __index__(self):
        if isinstance(self.result, BaseException):
            raise self.result
        return self.result


DEPTH_LIMIT_REFUSED = [
    # (value, exception class, exact message or None for the interpreter's own)
    (0, ValueError, "invalid zero value"),
    (False, ValueError, "invalid zero value"),
    (Index(0), ValueError, "invalid zero value"),
    (-1, OverflowError, None),
    (-(2**70), OverflowError, None),
    (2**64, OverflowError, None),
    (Index(-5), OverflowError, None),
]


def with_depth_limit(limit):
    """Every callable that takes depth_limit, with arguments that are otherwise fine."""
    return [
        lambda: loads("1", depth_limit=limit),
        lambda: loadb(b"1", depth_limit=limit),
        lambda: load(io.StringIO("1"), depth_limit=limit),
        lambda: Fragment(b"1", depth_limit=limit),
        lambda: Fragment(b"1", validate=False, depth_limit=limit),
    ]


@pytest.mark.parametrize("value, kind, message", DEPTH_LIMIT_REFUSED)
def test_depth_limit_refused_with_bare_message(value, kind, message):
    for call in with_depth_limit(value):
        with pytest.raises(kind) as caught:
            call()
        assert type(caught.value) is kind
        assert not str(caught.value).startswith("argument")
        if message is not None:
            assert caught.value.args == (message,)


@pytest.mark.parametrize("value, type_name", [(1.5, "float"), ("3", "str"), (b"3", "bytes"), ([], "list")])
def test_depth_limit_of_a_type_without_index(value, type_name):
    for call in with_depth_limit(value):
        with pytest.raises(TypeError) as caught:
            call()
        assert str(caught.value) == (
            f"argument 'depth_limit': '{type_name}' object cannot be interpreted as an integer"
        )


def test_depth_limit_index_raising_passes_through():
    failure = ValueError("no index today")
    for call in with_depth_limit(Index(failure)):
        with pytest.raises(ValueError) as caught:
            call()
        assert caught.value is failure


def test_depth_limit_index_raising_type_error_is_reworded_keeping_its_cause():
    cause = KeyError("inner")
    failure = TypeError("outer")
    failure.__cause__ = cause
    for call in with_depth_limit(Index(failure)):
        with pytest.raises(TypeError) as caught:
            call()
        assert caught.value is not failure
        assert caught.value.args == ("argument 'depth_limit': outer",)
        assert caught.value.__cause__ is cause


def test_depth_limit_index_returning_a_non_int_is_reworded():
    message = interpreter_message(operator.index, Index(1.0))
    for call in with_depth_limit(Index(1.0)):
        with pytest.raises(TypeError, match="^argument 'depth_limit': " + re.escape(message) + "$"):
            call()


def nesting_outcomes(limit):
    """What the decoder makes of ever deeper documents under `limit`."""
    outcomes = []
    for depth in range(4):
        try:
            outcomes.append(loads("[" * depth + "1" + "]" * depth, depth_limit=limit))
        except ValueError as e:
            outcomes.append(e.args)
    return outcomes


@pytest.mark.parametrize(
    "value, limit", [(True, 1), (1, 1), (2, 2), (Index(3), 3), (2**63, None), (2**64 - 1, None), (None, None)]
)
def test_depth_limit_accepted(value, limit):
    Fragment(b"[]", validate=False, depth_limit=value)
    assert nesting_outcomes(value) == nesting_outcomes(limit)


def test_subclass_of_type_error_is_not_reworded():
    class Special(TypeError):
        pass

    failure = Special("special")
    with pytest.raises(Special) as caught:
        loads("1", depth_limit=Index(failure))
    assert caught.value is failure


ORDERING = [
    # (call, exception class, message start): the first failure in the documented order wins
    (lambda: dumps(None, object_hook=len, check_circular=1), TypeError, "argument 'object_hook'"),
    (lambda: dump(None, object(), object_hook=len, check_circular=1), TypeError, "argument 'object_hook'"),
    (lambda: loads("1", object_hook=len, depth_limit=0), TypeError, "argument 'object_hook'"),
    (lambda: loads(object(), depth_limit=0), ValueError, "invalid zero value"),
    (lambda: Fragment("1", validate=1, depth_limit=0), TypeError, "argument 'bytes'"),
    (lambda: Fragment(b"1", validate=1, depth_limit=0), TypeError, "argument 'validate'"),
    (lambda: Fragment(b"1", validate=False, depth_limit=0), ValueError, "invalid zero value"),
]


@pytest.mark.parametrize("call, kind, start", ORDERING)
def test_error_ordering(call, kind, start):
    with pytest.raises(kind) as caught:
        call()
    assert str(caught.value).startswith(start)


class RecordingFile:
    def __init__(self, read_result="1", write_result=None):
        self.calls = []
        self.read_result = read_result
        self.write_result = write_result

    def write(self, *args, **kwargs):
        self.calls.append(("write", args, kwargs))
        return self.write_result

    def read(self, *args, **kwargs):
        self.calls.append(("read", args, kwargs))
        return self.read_result


@pytest.mark.parametrize("write_result", [None, 4, "ignored", object()])
def test_dump_writes_one_str_and_returns_none(write_result):
    f = RecordingFile(write_result=write_result)
    assert dump(None, f) is None
    assert f.calls == [("write", ("null",), {})]
    assert type(f.calls[0][1][0]) is str


def test_dump_checks_options_before_touching_the_file():
    f = RecordingFile()
    with pytest.raises(TypeError):
        dump(None, f, check_circular=None)
    assert f.calls == []


def test_dump_encodes_before_looking_up_write():
    with pytest.raises(AttributeError):
        dump(None, object())
    with pytest.raises(ValueError):
        dump(float("nan"), object())


def test_dump_failed_encoding_never_writes():
    f = RecordingFile()
    with pytest.raises(ValueError):
        dump([1, float("nan")], f)
    assert f.calls == []


def test_dump_to_binary_file_lets_write_raise(tmp_path):
    with open(tmp_path / "out.json", "wb") as f:
        with pytest.raises(TypeError) as caught:
            dump(None, f)
    assert not str(caught.value).startswith("argument")
    assert (tmp_path / "out.json").read_bytes() == b""


def test_dump_with_write_that_is_not_callable():
    class File:
        write = 3

    with pytest.raises(TypeError, match="'int' object is not callable"):
        dump(None, File())


@pytest.mark.parametrize("document, expected", [("[1]", [1]), (b"[1]", [1]), ("\"\u00e9\"", "\u00e9")])
def test_load_reads_once_without_arguments(document, expected):
    f = RecordingFile(read_result=document)
    assert load(f) == expected
    assert f.calls == [("read", (), {})]


def test_load_from_binary_file(tmp_path):
    path = tmp_path / "in.json"
    path.write_bytes(b'{"a": [1, 2]}')
    with open(path, "rb") as f:
        assert load(f) == {"a": [1, 2]}


@pytest.mark.parametrize("document", [bytearray(b"1"), memoryview(b"1"), 1, None])
def test_load_needs_str_or_bytes_from_read(document):
    with pytest.raises(TypeError) as caught:
        load(RecordingFile(read_result=document))
    assert caught.value.args == ("expected a str or bytes",)


def test_load_checks_options_before_reading():
    f = RecordingFile()
    with pytest.raises(ValueError):
        load(f, depth_limit=0)
    with pytest.raises(TypeError):
        load(f, object_hook=len)
    assert f.calls == []


def test_load_without_read_method():
    with pytest.raises(AttributeError):
        load(object())


@pytest.mark.parametrize("document", ["[1, {\"a\": null}]", b"[1, {\"a\": null}]"])
def test_loads_and_loadb_agree(document):
    assert loads(document) == loadb(document) == [1, {"a": None}]

