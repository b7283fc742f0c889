"""The encoder's walk: containers, keys, dispatch order, object_hook, cycles, failures."""

import collections
import enum
import gc
import json
import sys

import pytest
from hypothesis import given, settings, strategies as st

import dralix


def failure(call):
    """The exception raised by call(), which must raise."""
    with pytest.raises(BaseException) as info:
        call()
    return info.value


class IntSub(int):
    def __repr__(self):
        return "x"

    __str__ = __repr__


class StrSub(str):
    def __str__(self):
        return "other"


class FloatSub(float):
    def __repr__(self):
        return "x"


class ListSub(list):
    def __iter__(self):
        return iter([99])

    def __len__(self):
        return 0


class TupleSub(tuple):
    def __iter__(self):
        return iter([99])


class DictSub(dict):
    def items(self):
        return [("z", 99)]

    def keys(self):
        return ["z"]

    def __iter__(self):
        return iter(["z"])


class Opaque:
    """A value of no supported type: only object_hook can write it."""

    def __repr__(self):
        return "Opaque()"


class Colour(enum.IntEnum):
    RED = 1


class Name(str, enum.Enum):
    ADA = "ada"


WRITTEN = [
    (None, "null"),
    (True, "true"),
    (False, "false"),
    ([], "[]"),
    ((), "[]"),
    ({}, "{}"),
    ([[]], "[[]]"),
    ([{}, {}], "[{},{}]"),
    ([1, [2, {}], "x"], '[1,[2,{}],"x"]'),
    ({"a": 1, "b": [True, None]}, '{"a":1,"b":[true,null]}'),
    ((1, 2), "[1,2]"),
    ((1, (2, (3,))), "[1,[2,[3]]]"),
    ({"a": (None,), "b": {"c": {}}}, '{"a":[null],"b":{"c":{}}}'),
    # keys: str, bool, int of any size, None; in the dict's own order, no duplicate check
    ({1: "a", None: "b"}, '{"1":"a","null":"b"}'),
    ({True: 0, False: 1}, '{"true":0,"false":1}'),
    ({-5: 0, 0: 1}, '{"-5":0,"0":1}'),
    ({2**70: 0}, '{"1180591620717411303424":0}'),
    ({-(2**63): 0, 2**63 - 1: 1}, '{"-9223372036854775808":0,"9223372036854775807":1}'),
    ({10**30: 0}, '{"1' + "0" * 30 + '":0}'),
    ({1: "a", "1": "b"}, '{"1":"a","1":"b"}'),
    ({"b": 1, "a": 2}, '{"b":1,"a":2}'),
    ({"": ""}, '{"":""}'),
    # subclasses of the built-in types are written by their content; their methods never run
    (IntSub(5), "5"),
    (StrSub("s"), '"s"'),
    (FloatSub(2.5), "2.5"),
    (ListSub([1, 2]), "[1,2]"),
    (TupleSub((1, 2)), "[1,2]"),
    (DictSub(a=1), '{"a":1}'),
    (collections.OrderedDict(a=1), '{"a":1}'),
    (collections.defaultdict(int, a=1), '{"a":1}'),
    (collections.namedtuple("P", "x y")(1, 2), "[1,2]"),
    (Colour.RED, "1"),
    (Name.ADA, '"ada"'),
    ({IntSub(7): 0, StrSub("k"): 1, Colour.RED: 2, Name.ADA: 3}, '{"7":0,"k":1,"1":2,"ada":3}'),
]


@pytest.mark.parametrize("value, text", WRITTEN)
def test_written(value, text):
    assert dralix.dumps(value) == text
    assert dralix.dumps(value, check_circular=False) == text
    assert dralix.dumpb(value) == text.encode()


TOP_LEVEL = [
    0, 7, -1, 2**63 - 1, -2**63, 2**64 - 1, -(2**64 - 1), 2**64, -2**64, IntSub(3),
    None, True, False, "", "a" * 64, "a" * 65, 'say "hi"', "tab\there", "\x1f", "\x7f", "é", StrSub("s"),
    [], (), {}, ListSub(), DictSub(), [[]], 1.5,
    # every length class of the short copy into the result, from 2 to 66 bytes
    *("a" * n for n in (1, 2, 5, 6, 13, 14, 15, 29, 30, 31, 46, 47, 62, 63)),
    *(10**k for k in range(1, 20)), *(-(10**k) - 1 for k in range(0, 19)),
]


@pytest.mark.parametrize("value", TOP_LEVEL, ids=repr)
def test_top_level_value_written_as_inside_a_container(value):
    # top-level scalars and empty containers take a shorter road than the walk
    inner = dralix.dumps([value])[1:-1]
    assert dralix.dumps(value) == inner
    assert dralix.dumpb(value) == inner.encode()
    assert type(dralix.dumps(value)) is str and type(dralix.dumpb(value)) is bytes


SCALARS = st.one_of(st.none(), st.booleans(), st.integers(), st.text(st.characters(blacklist_categories=("Cs",))),
                    st.floats(allow_nan=False, allow_infinity=False))
DOCUMENTS = st.recursive(
    SCALARS,
    lambda children: st.one_of(st.lists(children, max_size=6), st.dictionaries(st.text(max_size=8), children, max_size=6)),
    max_leaves=40,
)


@settings(max_examples=300, deadline=None)
@given(DOCUMENTS)
def test_round_trips_through_the_standard_library(document):
    text = dralix.dumps(document)
    assert json.loads(text) == document
    assert dralix.dumps(document, check_circular=False) == text
    # compact: the only whitespace is inside strings, so it survives re-encoding without any
    assert json.dumps(json.loads(text), separators=(",", ":"), ensure_ascii=False).count(" ") == text.count(" ")


def values_needing_the_walk_among_scalars():
    """Containers of plain scalars are written without a frame until an item needs the walk (a
    container, an int past 64 bits, a non-str key, a subclass): such an item first, in the middle
    and last, in lists, tuples and dicts, after str keys of every character width."""
    specials = [[1, 2], {"k": [3]}, 2**70, -(2**80), (4,), [], {}, [[]], {"e": {}}, IntSub(5), StrSub("t")]
    values = []
    for special in specials:
        for before in (0, 1, 3):
            for after in (0, 2):
                items = [*range(before), special, *["s", None][:after]]
                values += [items, tuple(items), [items, items]]
                for key in ("k", "é", "ключ", "鍵", "🔑"):
                    record = {f"{key}{i}": item for i, item in enumerate(items)}
                    values += [record, [record, record]]
                values.append({**{f"a{i}": i for i in range(before)}, 7: special, None: "x", "z": 0})
    return values


@pytest.mark.parametrize("value", values_needing_the_walk_among_scalars(), ids=repr)
def test_items_needing_the_walk_anywhere_among_scalars(value):
    expected = json.dumps(value, separators=(",", ":"), ensure_ascii=False)
    assert dralix.dumps(value) == expected
    assert dralix.dumps(value, check_circular=False) == expected
    assert dralix.dumpb(value) == expected.encode()


@pytest.mark.parametrize("value", [
    [1, Opaque(), 2],
    {"a": 1, "b": Opaque(), "c": None},
    {"é": 1, "b": {"c": [Opaque()]}},
    (Opaque(), 1),
], ids=repr)
def test_hook_reached_among_scalars(value):
    expected = json.dumps(value, separators=(",", ":"), ensure_ascii=False, default=lambda obj: "hooked")
    assert dralix.dumps(value, object_hook=lambda obj: "hooked") == expected


def test_container_holding_itself_after_scalars_is_a_cycle():
    inner = [1, 2]
    inner.append(inner)
    record = {"a": 1}
    record["self"] = record
    for value in ([inner], inner, {"x": [record]}, record):
        with pytest.raises(ValueError, match="cycle detected"):
            dralix.dumps(value)
        with pytest.raises(ValueError, match="cycle detected"):
            dralix.dumps(value, check_circular=False)


def test_hook_never_sees_supported_values_or_keys():
    seen = []

    def hook(obj):
        seen.append(obj)
        return None

    value = [IntSub(1), StrSub("a"), FloatSub(0.5), ListSub([1]), TupleSub((2,)), DictSub(k=3),
             {IntSub(4): 5, StrSub("b"): 6, True: 7, None: 8}, Colour.RED, Name.ADA]
    assert dralix.dumps(value, object_hook=hook) == \
        '[1,"a",0.5,[1],[2],{"k":3},{"4":5,"b":6,"true":7,"null":8},1,"ada"]'
    assert seen == []


def test_fragment_is_copied_verbatim():
    fragment = dralix.Fragment(b'{"a":1}')
    assert dralix.dumps([fragment]) == '[{"a":1}]'
    assert dralix.dumps({"k": fragment, "l": [fragment, 2]}) == '{"k":{"a":1},"l":[{"a":1},2]}'
    assert dralix.dumps(fragment) == '{"a":1}'


class Unprintable(type):
    def __str__(cls):
        raise RuntimeError("no str")


class Surrogate(type):
    def __str__(cls):
        return "<\ud800>"


class Strange(metaclass=Unprintable):
    pass


class Lonely(metaclass=Surrogate):
    pass


FAILURES = [
    # (value, exception class, message)
    ({1}, ValueError, "cannot serialize type as JSON: <class 'set'>"),
    (frozenset(), ValueError, "cannot serialize type as JSON: <class 'frozenset'>"),
    (b"x", ValueError, "cannot serialize type as JSON: <class 'bytes'>"),
    (bytearray(b"x"), ValueError, "cannot serialize type as JSON: <class 'bytearray'>"),
    (1j, ValueError, "cannot serialize type as JSON: <class 'complex'>"),
    ([1, [object()]], ValueError, "cannot serialize type as JSON: <class 'object'>"),
    ({"a": {"b": iter([])}}, ValueError, "cannot serialize type as JSON: <class 'list_iterator'>"),
    ({1.5: 0}, ValueError, "cannot serialize key type: <class 'float'>"),
    ({(1,): 0}, ValueError, "cannot serialize key type: <class 'tuple'>"),
    ({"a": 1, b"b": 2}, ValueError, "cannot serialize key type: <class 'bytes'>"),
    ({frozenset(): 0}, ValueError, "cannot serialize key type: <class 'frozenset'>"),
    ({Strange(): 0}, ValueError, "cannot serialize key type: <unprintable Unprintable object>"),
    (float("nan"), ValueError, "non-finite floating point number"),
    (float("inf"), ValueError, "non-finite floating point number"),
    ([float("-inf")], ValueError, "non-finite floating point number"),
    ({"x": FloatSub("nan")}, ValueError, "non-finite floating point number"),
    (Strange(), ValueError, "cannot serialize type as JSON: <unprintable Unprintable object>"),
    # a lone surrogate in the type's text becomes U+FFFD
    (Lonely(), ValueError, "cannot serialize type as JSON: <\ufffd>"),
]


@pytest.mark.parametrize("value, cls, message", FAILURES)
def test_failure(value, cls, message, monkeypatch):
    unraisable = []
    monkeypatch.setattr(sys, "unraisablehook", unraisable.append)
    for check_circular in (True, False):
        error = failure(lambda: dralix.dumps(value, check_circular=check_circular))
        assert type(error) is cls
        assert error.args == (message,)
        assert str(error) == message
        assert getattr(error, "__notes__", None) is None
    # only a type whose str() fails goes to the unraisable hook, once per failure
    unprintable = "unprintable" in message
    assert len(unraisable) == (2 if unprintable else 0)
    if unprintable:
        assert unraisable[0].exc_type is RuntimeError


def test_fragment_key_fails():
    fragment = dralix.Fragment(b"1")
    error = failure(lambda: dralix.dumps({fragment: 1}))
    assert type(error) is ValueError
    assert str(error) == "cannot serialize key type: " + str(type(fragment))


def test_non_finite_by_bit_pattern():
    """NaN and the infinities are refused by their exponent field alone, whatever the fraction."""
    import struct

    def from_bits(bits):
        return struct.unpack("<d", struct.pack("<Q", bits))[0]

    refused = [0x7FF0000000000000, 0xFFF0000000000000, 0x7FF0000000000001, 0x7FF8000000000000,
               0xFFFFFFFFFFFFFFFF, 0x7FFFFFFF00000000, 0x7FF00000FFFFFFFF]
    for bits in refused:
        assert str(failure(lambda: dralix.dumps(from_bits(bits)))) == "non-finite floating point number"
    # the largest finite doubles, whose high words sit just below the refused range, and negative
    # values, whose high words are above it until the sign is cleared
    for bits in (0x7FEFFFFFFFFFFFFF, 0x7FEFFFFF00000000, 0xBFF8000000000000, 0x8000000000000000):
        x = from_bits(bits)
        assert float(dralix.dumps(x)) == x


# object_hook ------------------------------------------------------------------------------------


class Unsupported:
    pass


HOOK_RESULTS = [
    # (hook, value, text)
    (lambda o: None, {1}, "null"),
    (lambda o: str(o), {1}, '"{1}"'),
    (lambda o: sorted(o), {3, 1, 2}, "[1,2,3]"),
    (lambda o: {"set": sorted(o)}, [{2}, 1], '[{"set":[2]},1]'),
    (lambda o: (1, "x"), {"k": Unsupported()}, '{"k":[1,"x"]}'),
    (lambda o: 2**70, Unsupported(), "1180591620717411303424"),
    (lambda o: 2.5, Unsupported(), "2.5"),
    (lambda o: dralix.Fragment(b"[1]"), [Unsupported()], "[[1]]"),
    (lambda o: IntSub(3), Unsupported(), "3"),
]


@pytest.mark.parametrize("hook, value, text", HOOK_RESULTS)
def test_hook_result_written(hook, value, text):
    assert dralix.dumps(value, object_hook=hook) == text


HOOK_FAILURES = [
    # (hook, value, message): a result the encoder cannot write is not handed to the hook again
    (lambda o: o, {1}, "cannot serialize type as JSON: <class 'set'>"),
    (lambda o: b"x", {1}, "cannot serialize type as JSON: <class 'bytes'>"),
    (lambda o: Unsupported(), [1, {1}], "cannot serialize type as JSON: " + str(Unsupported)),
    (lambda o: float("nan"), {1}, "non-finite floating point number"),
    (lambda o: {1.5: 0}, {1}, "cannot serialize key type: <class 'float'>"),
]


@pytest.mark.parametrize("hook, value, message", HOOK_FAILURES)
def test_hook_result_refused(hook, value, message):
    error = failure(lambda: dralix.dumps(value, object_hook=hook))
    assert type(error) is ValueError
    assert str(error) == message


def test_hook_called_once_per_occurrence_at_any_depth():
    seen = []

    def hook(obj):
        seen.append(obj)
        return len(seen)

    a, b = Unsupported(), Unsupported()
    assert dralix.dumps([a, {"k": [b, a]}, a], object_hook=hook) == '[1,{"k":[2,3]},4]'
    assert seen == [a, b, a, a]


def test_hook_in_force_again_inside_returned_containers():
    calls = []

    def hook(obj):
        calls.append(obj)
        return [Unsupported()] if len(calls) < 4 else "end"

    value = Unsupported()
    assert dralix.dumps(value, object_hook=hook) == '[[["end"]]]'
    assert calls[0] is value and len(calls) == 4


WRAPPING_HOOKS = [
    lambda o: {"type": type(o).__name__, "value": o},
    lambda o: [o],
    lambda o: (1, [{"deeper": o}]),
]


@pytest.mark.parametrize("check_circular", [True, False])
@pytest.mark.parametrize("hook", WRAPPING_HOOKS)
def test_hook_wrapping_its_argument_again_is_a_cycle(hook, check_circular):
    # the same object reaches the hook inside its own replacement: without the check the nesting
    # would only end when memory runs out
    error = failure(lambda: dralix.dumps(Unsupported(), object_hook=hook, check_circular=check_circular))
    assert type(error) is ValueError
    assert str(error) == "cycle detected"


@pytest.mark.parametrize("check_circular", [True, False])
def test_hooked_object_side_by_side_is_not_a_cycle(check_circular):
    value = Unsupported()
    hook = lambda o: {"v": 1} if o is value else None
    assert dralix.dumps([value, value, {"a": value}], object_hook=hook, check_circular=check_circular) == \
        '[{"v":1},{"v":1},{"a":{"v":1}}]'
    # the replacement of one occurrence may hold the other occurrences of the same object only
    # once that replacement is closed: here each result is a fresh list that closes first
    assert dralix.dumps([value, [value]], object_hook=lambda o: [] if o is value else None,
                        check_circular=check_circular) == "[[],[[]]]"


@pytest.mark.parametrize("check_circular", [True, False])
def test_hook_returning_the_same_open_list_is_a_cycle(check_circular):
    value = Unsupported()
    same = [value]
    error = failure(lambda: dralix.dumps(value, object_hook=lambda o: same, check_circular=check_circular))
    assert type(error) is ValueError
    assert str(error) == "cycle detected"


def test_hook_emptying_an_open_list_and_returning_it_is_a_cycle():
    outer = [Unsupported()]

    def hook(obj):
        outer.clear()
        return outer

    assert str(failure(lambda: dralix.dumps(outer, object_hook=hook))) == "cycle detected"


def test_hook_exception_passes_through_unchanged():
    raised = KeyError("k")

    def hook(obj):
        raise raised

    for value in ({1}, [1, {"a": {1}}]):
        error = failure(lambda: dralix.dumps(value, object_hook=hook))
        assert error is raised
        assert getattr(error, "__notes__", None) is None
        assert error.__cause__ is None


def test_hook_may_call_the_encoder_again():
    def hook(obj):
        return dralix.dumps(sorted(obj))

    assert dralix.dumps({"a": {2, 1}}, object_hook=hook) == '{"a":"[1,2]"}'


# mutation by the hook ---------------------------------------------------------------------------


def test_list_shortened_by_hook_ends_early():
    trigger = Unsupported()
    items = [1, trigger, 2, 3]

    def hook(obj):
        del items[2:]
        return "t"

    assert dralix.dumps(items, object_hook=hook) == '[1,"t"]'


def test_list_grown_by_hook_keeps_its_length_at_opening():
    trigger = Unsupported()
    items = [trigger, 1]

    def hook(obj):
        items.extend([2, 3])
        return "t"

    assert dralix.dumps(items, object_hook=hook) == '["t",1]'


def test_list_cleared_by_hook_releases_the_element_safely():
    items = [Unsupported(), 1]

    def hook(obj):
        items.clear()  # the encoder's reference keeps obj alive during the call
        return repr(type(obj).__name__)

    assert dralix.dumps(items, object_hook=hook) == "[\"'Unsupported'\"]"


def test_tuple_holding_a_list_mutated_by_hook():
    inner = [Unsupported(), 1, 2]

    def hook(obj):
        inner.pop()
        return 0

    assert dralix.dumps((inner, 9), object_hook=hook) == "[[0,1],9]"


DICT_MUTATIONS = [
    # (mutation of the dict being written, message)
    (lambda d: d.pop("b"), "dictionary changed size during iteration"),
    (lambda d: d.update(z=0), "dictionary changed size during iteration"),
    (lambda d: d.clear(), "dictionary changed size during iteration"),
    # same size, one key replaced by a new one that iteration then yields as an extra entry
    (lambda d: (d.pop("a"), d.update(z=0)), "dictionary keys changed during iteration"),
]


@pytest.mark.parametrize("mutate, message", DICT_MUTATIONS)
def test_dict_changed_by_hook_stops(mutate, message):
    d = {"a": Unsupported(), "b": 1, "c": 2}

    def hook(obj):
        mutate(d)
        return None

    error = failure(lambda: dralix.dumps(d, object_hook=hook))
    assert type(error) is RuntimeError
    assert error.args == (message,)


def test_dict_value_replaced_by_hook_is_not_a_change():
    d = {"a": Unsupported(), "b": 1}

    def hook(obj):
        d["b"] = 2
        return None

    assert dralix.dumps(d, object_hook=hook) == '{"a":null,"b":2}'


# cycles and depth -------------------------------------------------------------------------------


def self_list():
    a = [1]
    a.append(a)
    return a


def self_dict():
    d = {}
    d["me"] = d
    return d


def through_tuple():
    inner = []
    t = (1, inner)
    inner.append(t)
    return [t]


def long_loop(length):
    first = current = []
    for _ in range(length - 1):
        nxt = []
        current.append(nxt)
        current = nxt
    current.append(first)
    return first


CYCLES = [
    self_list,
    self_dict,
    through_tuple,
    lambda: {"a": [self_dict()]},
    lambda: long_loop(10),
    lambda: long_loop(5000),  # beyond the depth where open containers are found by hashing
]


@pytest.mark.parametrize("make", CYCLES)
@pytest.mark.parametrize("check_circular", [True, False])
def test_cycle_detected(make, check_circular):
    value = make()
    error = failure(lambda: dralix.dumps(value, check_circular=check_circular))
    assert type(error) is ValueError
    assert error.args == ("cycle detected",)


def test_unchecked_cycle_found_at_great_depth():
    # the loop closes only past the first depth at which an unchecked walk looks for repeats
    value = long_loop(70000)
    assert str(failure(lambda: dralix.dumps(value, check_circular=False))) == "cycle detected"
    assert str(failure(lambda: dralix.dumps(value))) == "cycle detected"


def test_shared_containers_are_not_cycles():
    a = [1]
    assert dralix.dumps([a, a]) == "[[1],[1]]"
    d = {"k": a}
    assert dralix.dumps({"x": d, "y": [d, (a, a)]}) == '{"x":{"k":[1]},"y":[{"k":[1]},[[1],[1]]]}'


@pytest.mark.parametrize("depth", [10, 40, 100, 600])
def test_shared_container_at_every_level_of_a_deep_chain(depth):
    # the shared list is opened and closed once per level, at depths where the open containers
    # are counted in a small filter, in a wide one, and kept in a hash index: every close must
    # remove it again
    shared = [0]
    value = []
    for _ in range(depth):
        value = [shared, value, shared]
    text = dralix.dumps(value)
    assert text == "[[0]," * depth + "[]" + ",[0]]" * depth
    assert dralix.dumps(value, check_circular=False) == text


@pytest.mark.parametrize("length, closes_at", [(20, 10), (100, 10), (100, 50), (1000, 500)])
def test_cycle_below_a_deep_open_chain(length, closes_at):
    # a loop that closes on a container deep inside a long open chain
    chain = first = []
    for i in range(length):
        nxt = []
        chain.append(nxt)
        if i == closes_at:
            target = nxt
        chain = nxt
    chain.append([target])
    for check_circular in (True, False):
        assert str(failure(lambda: dralix.dumps(first, check_circular=check_circular))) == "cycle detected"


def test_million_deep_nesting():
    depth = 1_000_000
    value = []
    for _ in range(depth - 1):
        value = [value]
    expected = "[" * depth + "]" * depth
    assert dralix.dumps(value) == expected
    assert dralix.dumps(value, check_circular=False) == expected


def test_deep_dicts_and_tuples():
    depth = 100_000
    value = 0
    for i in range(depth):
        value = {"k": value} if i % 2 else (value,)
    assert dralix.dumps(value) == '{"k":[' * (depth // 2) + "0" + "]}" * (depth // 2)


# failures release everything --------------------------------------------------------------------


def refcounts(*objects):
    gc.collect()
    return [sys.getrefcount(o) for o in objects]


def test_failures_release_every_reference():
    leaf = Unsupported()
    shared = [1, 2]
    key = "key"
    value = {key: [shared, (shared, {"deep": [leaf]})]}
    hook_result = ["result", shared]
    before = refcounts(leaf, shared, key, value, hook_result)

    for kwargs in ({}, {"check_circular": False}):
        failure(lambda: dralix.dumps(value, **kwargs))

    def raising(obj):
        raise KeyError(obj)

    error = failure(lambda: dralix.dumps(value, object_hook=raising))
    del error

    def returns_nan(obj):
        return [hook_result, float("nan")]

    failure(lambda: dralix.dumps(value, object_hook=returns_nan))
    assert refcounts(leaf, shared, key, value, hook_result) == before


def test_success_releases_every_reference():
    leaf = Unsupported()
    result = [1, {"a": 2}]
    value = [leaf, {"k": (leaf, [result])}]
    before = refcounts(leaf, result, value)
    assert dralix.dumps(value, object_hook=lambda o: result) == '[[1,{"a":2}],{"k":[[1,{"a":2}],[[1,{"a":2}]]]}]'
    assert refcounts(leaf, result, value) == before
