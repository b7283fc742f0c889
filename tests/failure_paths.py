"""Every way into the module and every way out of it, as small repeatable calls.

Each entry is (name, call, outcome): `call` takes no argument and runs one operation from scratch
(building whatever mutable input it needs), and `outcome` is None when the call must succeed or the
exception class it must raise (exactly that class). The leak checks repeat each call thousands of
times; the allocation-failure checks fail every allocation of each call in turn.

No call creates a function object: CPython 3.12 and 3.13 themselves crash when the allocation of a
new function (a lambda or a nested def) fails, so hooks are all defined here, once.
"""

import io

import dralix

DOC = {
    "name": "dralix",
    "escapes": 'quote " backslash \\ newline \n tab \t nul \x00',
    "unicode": "é € \U0001f600",
    "ints": [0, -1, 2**63 - 1, -(2**63), 2**64, -(10**40)],
    "floats": [0.5, -0.0, 1e300, 5e-324, 1.7976931348623157e308],
    "flags": [True, False, None],
    "tuple": (1, (2, ())),
    "nested": {"a": [{"b": [[], {}]}]},
    3: "int key",
    True: "bool key",
    None: "none key",
}


DOC_TEXT = (
    '{"name":"dralix","escapes":"quote \\" backslash \\\\ newline \\n tab \\t nul \\u0000 \\ud83d\\ude00",'
    '"unicode":"é € 😀","ints":[0,-1,9223372036854775807,-9223372036854775808,18446744073709551616,'
    '-10000000000000000000000000000000000000000],"floats":[0.5,-0.0,1e300,5e-324,1.5E+3],'
    '"flags":[true,false,null],"nested":{"a":[{"b":[[],{}]}]},"a":1,"a":2}'
)
DOC_BYTES = DOC_TEXT.encode()


class Unsupported:
    pass


def deep_list(depth):
    value = []
    for _ in range(depth - 1):
        value = [value]
    return value


def hook_to_list(value):
    if isinstance(value, (set, frozenset)):
        return sorted(value)
    if isinstance(value, Unsupported):
        return {"unsupported": [1, "x"]}
    return None


def hook_raises(value):
    raise KeyError("from the hook")


def hook_none(value):
    return None


def hook_identity(value):
    return value


def hook_tag(value):
    return ("tagged", len(value))


def hook_mutates_dict(value):
    CURRENT_DICT.pop("b", None)
    return None


CURRENT_DICT = {}


def mutated_dict():
    CURRENT_DICT.clear()
    CURRENT_DICT.update({"a": Unsupported(), "b": 2, "c": 3})
    return dralix.dumps(CURRENT_DICT, object_hook=hook_mutates_dict)


SHORTENED = []


def hook_shortens(value):
    del SHORTENED[2:]
    return "cut"


def shortened_list():
    SHORTENED[:] = [1, Unsupported(), 3, 4]
    return dralix.dumps(SHORTENED, object_hook=hook_shortens)


MUTATED = []


def hook_clears_list(value):
    MUTATED.clear()  # frees the value being replaced unless the encoder holds its own reference
    return "cleared"


def hook_replaces_value(value):
    MUTATED[0]["a"] = None  # same size, but the value under dispatch loses its last other owner
    return ["replaced", 1]


def hook_same_list(value):
    return SAME_LIST


SAME_LIST = [Unsupported()]


def cleared_list():
    MUTATED[:] = [Unsupported(), [Unsupported()], "tail"]
    return dralix.dumps(MUTATED, object_hook=hook_clears_list)


def replaced_value():
    MUTATED[:] = [{"a": Unsupported(), "b": [1]}]
    return dralix.dumpb(MUTATED, object_hook=hook_replaces_value)


def hook_mutates_result(obj):
    obj.clear()  # the decoder must not look at the dict again after handing it over
    return len(obj)


def hook_dumps_again(obj):
    return dralix.dumps(obj, object_hook=hook_none)


class ReentrantSink:
    def write(self, text):
        dralix.dump(dralix.loads(text), Sink())


class StrSub(str):
    pass


class BytesSub(bytes):
    pass


def cycle_list():
    value = [1, [2]]
    value[1].append(value)
    return dralix.dumps(value)


def cycle_dict():
    value = {"a": {"b": []}}
    value["a"]["b"].append(value)
    return dralix.dumpb(value)


class Sink:
    def __init__(self):
        self.parts = []

    def write(self, text):
        self.parts.append(text)
        return len(text)


class BadSink:
    def write(self, text):
        raise OSError("disk full")


class Source:
    def __init__(self, result):
        self.result = result

    def read(self):
        return self.result


class BadSource:
    def read(self):
        raise OSError("unreadable")


class RaisingIndex:
    def __index__(self):
        raise ValueError("no index")


def dump_to_sink():
    sink = Sink()
    dralix.dump(DOC, sink)
    return "".join(sink.parts)


BIG_DIGITS = "7" * 5000  # past the interpreter's default limit on integer-to-text conversion
HUGE_INT = int(BIG_DIGITS[:4000]) * 10**1000


def _fragment_doc():
    return [dralix.Fragment(b' {"pre" : [1, 2]} '), {"k": dralix.Fragment(b"null", validate=False)},
            dralix.Fragment(b"", validate=False)]


CASES = [
    # encoder, success
    ("dumps", lambda: dralix.dumps(DOC), None),
    ("dumpb", lambda: dralix.dumpb(DOC), None),
    ("dump", dump_to_sink, None),
    ("dumps keywords", lambda: dralix.dumps(value=DOC, object_hook=None, check_circular=False), None),
    ("dumps hook", lambda: dralix.dumps([{1, 2}, Unsupported()], object_hook=hook_to_list), None),
    ("dumps hook None", lambda: dralix.dumps([Unsupported()], object_hook=hook_none), None),
    ("dumps deep", lambda: dralix.dumps(deep_list(300)), None),
    ("dumps big ints", lambda: dralix.dumps({2**70: -(2**200), -5: 10**30}), None),
    ("dumps fragments", lambda: dralix.dumpb(_fragment_doc()), None),
    ("dumps long string", lambda: dralix.dumps(["x" * 5000 + "\n" + "é" * 100]), None),
    # past the first output chunk: a bytes result grows inside the bytes object it becomes
    ("dumpb long document", lambda: dralix.dumpb([DOC] * 40), None),
    # a large result is copied out of its storage; without room for the copy it is trimmed instead
    ("dumpb large document", lambda: dralix.dumpb([DOC] * 500), None),
    ("dumps shortened list", shortened_list, None),
    ("dumps hook clears list", cleared_list, None),
    ("dumps hook replaces value", replaced_value, None),
    ("dump reentrant write", lambda: dralix.dump({"a": [1, {"b": None}]}, ReentrantSink()), None),
    ("dumps subclasses", lambda: dralix.dumps({StrSub("k"): [StrSub("v"), BytesSub(b"x")]}, object_hook=hook_none),
     None),
    # encoder, binding and option failures
    ("dumps no args", lambda: dralix.dumps(), TypeError),
    ("dumps too many", lambda: dralix.dumps(1, 2), TypeError),
    ("dumps twice", lambda: dralix.dumps(1, value=2), TypeError),
    ("dumps unknown kw", lambda: dralix.dumps(1, indent=2), TypeError),
    ("dump missing file", lambda: dralix.dump(1), TypeError),
    ("dumps hook type", lambda: dralix.dumps(1, object_hook=len), TypeError),
    ("dumps circular type", lambda: dralix.dumps(1, check_circular=1), TypeError),
    ("dumps circular None", lambda: dralix.dumps(1, check_circular=None), TypeError),
    # encoder, encoding failures
    ("dumps set", lambda: dralix.dumps([1, {"a": [{1}]}]), ValueError),
    ("dumps bytes", lambda: dralix.dumps({"a": b"x"}), ValueError),
    ("dumps nan", lambda: dralix.dumps([1.0, float("nan")]), ValueError),
    ("dumps inf", lambda: dralix.dumpb({"a": [float("-inf")]}), ValueError),
    ("dumps float key", lambda: dralix.dumps({"a": {1.5: 0}}), ValueError),
    ("dumps fragment key", lambda: dralix.dumps({dralix.Fragment(b"[1]"): 0}), ValueError),
    ("dumps surrogate", lambda: dralix.dumps(["ok", "\ud800"]), UnicodeEncodeError),
    ("dumps surrogate key", lambda: dralix.dumps({"\udfff": 1}), UnicodeEncodeError),
    ("dumps hook raises", lambda: dralix.dumps([[Unsupported()]], object_hook=hook_raises), KeyError),
    ("dumps hook identity", lambda: dralix.dumps({"a": Unsupported()}, object_hook=hook_identity), ValueError),
    ("dumps cycle list", cycle_list, ValueError),
    ("dumps cycle dict", cycle_dict, ValueError),
    ("dumps cycle through hook", lambda: dralix.dumps([Unsupported()], object_hook=hook_same_list), ValueError),
    ("dumps dict mutated", mutated_dict, Exception),
    ("dumps huge int", lambda: dralix.dumps([1, HUGE_INT]), ValueError),
    ("dumps bad utf8 fragment", lambda: dralix.dumps([dralix.Fragment(b'"\xff"', validate=False)]),
     UnicodeDecodeError),
    ("dump write raises", lambda: dralix.dump([1, 2], BadSink()), OSError),
    ("dump no write", lambda: dralix.dump([1, 2], object()), AttributeError),
    ("dump encode fails", lambda: dralix.dump({1}, Sink()), ValueError),
    # decoder, success
    ("loads", lambda: dralix.loads(DOC_TEXT), None),
    ("loadb", lambda: dralix.loadb(DOC_BYTES), None),
    ("load str", lambda: dralix.load(io.StringIO(DOC_TEXT)), None),
    ("load bytes", lambda: dralix.load(Source(DOC_BYTES)), None),
    ("loads hook", lambda: dralix.loads(DOC_TEXT, object_hook=hook_tag), None),
    ("loads limit", lambda: dralix.loadb(DOC_BYTES, depth_limit=7), None),
    ("loads deep", lambda: dralix.loads("[" * 500 + "]" * 500), None),
    ("loads long int", lambda: dralix.loads("[" + "9" * 300 + ",-" + "1" * 40 + "]"), None),
    ("loads hook mutates", lambda: dralix.loads('[{"a":{"b":1}},{}]', object_hook=hook_mutates_result), None),
    ("loads hook reenters", lambda: dralix.loadb(b'{"a":{"b":[1,{}]}}', object_hook=hook_dumps_again), None),
    ("loads subclasses", lambda: (dralix.loads(StrSub('{"a":1}')), dralix.loadb(BytesSub(b"[2]"))), None),
    ("loads escapes", lambda: dralix.loadb(b'["' + b"abc\\n\\u00e9" * 200 + b'"]'), None),
    # decoder, binding and option failures
    ("loads no args", lambda: dralix.loads(), TypeError),
    ("loads too many", lambda: dralix.loads("1", 2), TypeError),
    ("loads unknown kw", lambda: dralix.loadb(b"1", strict=True), TypeError),
    ("load missing", lambda: dralix.load(), TypeError),
    ("loads hook type", lambda: dralix.loads("1", object_hook=print), TypeError),
    ("loads limit zero", lambda: dralix.loads("1", depth_limit=0), ValueError),
    ("loads limit negative", lambda: dralix.loads("1", depth_limit=-1), OverflowError),
    ("loads limit float", lambda: dralix.loads("1", depth_limit=1.5), TypeError),
    ("loads limit index raises", lambda: dralix.loads("1", depth_limit=RaisingIndex()), ValueError),
    ("loads bytearray", lambda: dralix.loads(bytearray(b"1")), TypeError),
    ("loads int", lambda: dralix.loadb(1), TypeError),
    ("loads surrogate", lambda: dralix.loads('["\ud800"]'), UnicodeEncodeError),
    ("load read raises", lambda: dralix.load(BadSource()), OSError),
    ("load bytearray", lambda: dralix.load(Source(bytearray(b"[]"))), TypeError),
    # decoder, syntax errors at several depths, with partly built containers to release
    ("loads eof top", lambda: dralix.loads(""), ValueError),
    ("loads eof array", lambda: dralix.loads('[1,"two",'), ValueError),
    ("loads eof object", lambda: dralix.loadb(b'{"a":[1,{"b":"c","d":'), ValueError),
    ("loads literal deep", lambda: dralix.loads('{"a":[1,{"b":[tru]}]}'), ValueError),
    ("loads list item", lambda: dralix.loads('[[1,2],[3 4]]'), ValueError),
    ("loads map item", lambda: dralix.loads('{"a":{"b":1,}}'), ValueError),
    ("loads trailing", lambda: dralix.loads('{"a":[1,2]} x'), ValueError),
    ("loads escape", lambda: dralix.loads('["ok", {"k": "bad \\x escape"}]'), ValueError),
    ("loads control", lambda: dralix.loadb(b'["a\\n\x01"]'), ValueError),
    ("loads surrogate escape", lambda: dralix.loads('[["\\ud83d\\u0041"]]'), ValueError),
    ("loads number", lambda: dralix.loads('{"a":[1,2,-]}'), ValueError),
    ("loads infinite", lambda: dralix.loads('[[1e400]]'), ValueError),
    ("loads depth", lambda: dralix.loads('[[{"a":[1]}]]', depth_limit=4), ValueError),
    ("loads hook raises", lambda: dralix.loads('[{"a":{"b":1}}]', object_hook=hook_raises), KeyError),
    ("loads bad utf8", lambda: dralix.loadb(b'{"a":["ok","\xff"]}'), UnicodeDecodeError),
    ("loads bad utf8 escaped", lambda: dralix.loadb(b'["\\n\xed\xa0\x80"]'), UnicodeDecodeError),
    ("loads bad utf8 key", lambda: dralix.loadb(b'{"\xc3\x28":1}'), UnicodeDecodeError),
    ("loads huge int", lambda: dralix.loads("[1, " + BIG_DIGITS + "]"), ValueError),
    # Fragment
    ("fragment", lambda: dralix.Fragment(DOC_BYTES), None),
    ("fragment no check", lambda: dralix.Fragment(b"not json", validate=False), None),
    ("fragment limit", lambda: dralix.Fragment(b"[[1]]", depth_limit=4), None),
    ("fragment keyword", lambda: dralix.Fragment(bytes=b"[1]"), None),
    ("fragment no args", lambda: dralix.Fragment(), TypeError),
    ("fragment too many", lambda: dralix.Fragment(b"1", b"2"), TypeError),
    ("fragment twice", lambda: dralix.Fragment(b"1", bytes=b"2"), TypeError),
    ("fragment unknown kw", lambda: dralix.Fragment(b"1", strict=True), TypeError),
    ("fragment str", lambda: dralix.Fragment("1"), TypeError),
    ("fragment validate type", lambda: dralix.Fragment(b"1", validate=1), TypeError),
    ("fragment limit zero", lambda: dralix.Fragment(b"1", validate=False, depth_limit=0), ValueError),
    ("fragment eof", lambda: dralix.Fragment(b'{"a":[1,'), ValueError),
    ("fragment depth", lambda: dralix.Fragment(b"[[[1]]]", depth_limit=3), ValueError),
    ("fragment bad utf8", lambda: dralix.Fragment(b'["\\n", "\xf4\x90\x80\x80"]'), ValueError),
    ("fragment escape", lambda: dralix.Fragment(b'["\\ud800"]'), ValueError),
    ("fragment infinite", lambda: dralix.Fragment(b"[-1e999]"), ValueError),
]
