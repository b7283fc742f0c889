"""What must hold for any byte string given to the decoder, the validator and the encoder.

`check(data)` raises AssertionError (with the bytes in the message) when an oracle fails and
returns quietly otherwise. It needs no fuzzer, so the test suite runs it over the generated corpus
and over every input a fuzzing run ever found (tests/test_fuzz_regressions.py).

The oracles:
- nothing but a ValueError (UnicodeDecodeError included) refuses an input, and every refusal
  carries exactly one note, "at input location N", with N within the input;
- loadb and Fragment accept the same inputs, and refuse them with the same message at the same
  location (a string that is not UTF-8 is a UnicodeDecodeError for one and "invalid UTF-8
  encoding" for the other);
- the same holds with a depth limit, and loads of the text behaves exactly like loadb of its bytes;
- an accepted input decodes to what the standard library's json decodes, types and float bits
  included;
- dumpb of the decoded value decodes back to the same value (with dralix and with json), dumps
  agrees with dumpb, and encoding is a fixed point after one round;
- an accepted input wrapped in a Fragment is copied unchanged into the encoder's output;
- encoding the decoded value, amid values that go to object_hook, with a hook that mutates the
  containers being encoded (clears, shrinks, grows, replaces items and entries, as the input's
  bytes dictate) gives JSON that both decoders read alike, or a dict's "changed during iteration"
  RuntimeError, or the ValueError of a cycle or of a hook result that cannot be written.
"""

import json
import math
import re
import sys

import dralix

LOCATION = re.compile(r"at input location (0|[1-9][0-9]*)\Z")

PARSE_MESSAGES = frozenset({
    "unexpected EOF",
    "expected EOF",
    'expected "true"',
    'expected "false"',
    'expected "null"',
    "expected list item",
    "expected map item",
    "expected a decimal digit",
    "expected a JSON value",
    "invalid UTF-8 encoding",
    "invalid string escape sequence",
    "invalid number",
    "unescaped control character in string",
    "depth limit exceeded",
})


def unlimited_int_digits():
    """Integer text of any length converts both ways, like the validator accepts it."""
    sys.set_int_max_str_digits(0)


def same(a, b):
    """Equality that also tells int from float from bool, -0.0 from 0.0, and dict orders apart."""
    stack = [(a, b)]
    while stack:
        x, y = stack.pop()
        if type(x) is not type(y):
            return False
        if type(x) is float:
            if math.copysign(1.0, x) != math.copysign(1.0, y) or x != y:
                return False
        elif type(x) is list:
            if len(x) != len(y):
                return False
            stack.extend(zip(x, y))
        elif type(x) is dict:
            if list(x) != list(y):
                return False
            stack.extend(zip(x.values(), y.values()))
        elif x != y:
            return False
    return True


def _attempt(fn, *args, **kwargs):
    try:
        return fn(*args, **kwargs), None
    except Exception as exc:  # every exception is judged by the caller
        return None, exc


def _location(exc, data, who):
    notes = getattr(exc, "__notes__", None)
    assert notes is not None and len(notes) == 1, f"{who}: notes {notes!r} on {exc!r} for {data!r}"
    m = LOCATION.match(notes[0])
    assert m, f"{who}: bad note {notes[0]!r} for {data!r}"
    position = int(m.group(1))
    assert position <= len(data), f"{who}: location {position} past the end of {data!r}"
    return position


def _check_refusal(exc, data, who):
    assert type(exc) in (ValueError, UnicodeDecodeError), f"{who} refused {data!r} with {exc!r}"
    if type(exc) is ValueError:
        assert len(exc.args) == 1 and exc.args[0] in PARSE_MESSAGES, f"{who}: message {exc.args!r}"
        assert str(exc) == exc.args[0]
    return _location(exc, data, who)


def _agree(decoded, decode_error, fragment_error, data, limit):
    who = f"depth_limit={limit}"
    if decode_error is None:
        assert fragment_error is None, f"{who}: loadb accepts, Fragment refuses {data!r}: {fragment_error!r}"
        return
    assert fragment_error is not None, f"{who}: Fragment accepts, loadb refuses {data!r}: {decode_error!r}"
    expected = decode_error.args if type(decode_error) is ValueError else ("invalid UTF-8 encoding",)
    assert type(fragment_error) is ValueError and fragment_error.args == expected, (
        f"{who}: loadb {decode_error!r} but Fragment {fragment_error!r} for {data!r}")
    assert fragment_error.__notes__ == decode_error.__notes__, (
        f"{who}: loadb {decode_error.__notes__} but Fragment {fragment_error.__notes__} for {data!r}")


def _same_outcome(first, second, data, who):
    (v1, e1), (v2, e2) = first, second
    if e1 is None:
        assert e2 is None and same(v1, v2), f"{who}: {v1!r} / {e2!r} for {data!r}"
    else:
        assert e2 is not None and type(e1) is type(e2) and e1.args == e2.args, f"{who}: {e1!r} / {e2!r}"
        assert getattr(e1, "__notes__", None) == getattr(e2, "__notes__", None), f"{who}: notes differ"


def _stdlib(data):
    try:
        return json.loads(data), True
    except RecursionError:
        return None, False  # the standard decoder recurses; deep input is beyond it


def check(data: bytes) -> None:
    value, error = _attempt(dralix.loadb, data)
    if error is not None:
        _check_refusal(error, data, "loadb")
    _, fragment_error = _attempt(dralix.Fragment, data)
    if fragment_error is not None:
        _check_refusal(fragment_error, data, "Fragment")
    _agree(value, error, fragment_error, data, None)

    # A limit derived from the input, so every limit from 1 to 8 gets exercised.
    limit = 1 + (data[0] % 8 if data else 0)
    limited = _attempt(dralix.loadb, data, depth_limit=limit)
    if limited[1] is not None:
        _check_refusal(limited[1], data, "loadb with limit")
    else:
        assert error is None and same(limited[0], value), f"a limit made {data!r} acceptable"
    _, limited_fragment_error = _attempt(dralix.Fragment, data, depth_limit=limit)
    _agree(limited[0], limited[1], limited_fragment_error, data, limit)

    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError:
        # A str with lone surrogates has no UTF-8 form: refused before parsing, with no note.
        _, surrogate_error = _attempt(dralix.loads, data.decode("utf-8", "surrogateescape"))
        assert type(surrogate_error) is UnicodeEncodeError, f"loads of surrogates: {surrogate_error!r}"
        assert not getattr(surrogate_error, "__notes__", None)
    else:
        _same_outcome((value, error), _attempt(dralix.loads, text), data, "loads vs loadb")

    if error is not None:
        return

    expected, comparable = _stdlib(data)
    if comparable:
        assert same(value, expected), f"loadb {value!r} but json {expected!r} for {data!r}"

    encoded = dralix.dumpb(value)
    assert dralix.dumps(value) == encoded.decode("utf-8"), f"dumps and dumpb differ for {data!r}"
    again = dralix.loadb(encoded)
    assert same(again, value), f"round trip of {data!r}: {encoded!r} decodes to {again!r}"
    assert dralix.dumpb(again) == encoded, f"encoding of {data!r} is not a fixed point"
    reread, comparable = _stdlib(encoded)
    if comparable:
        assert same(reread, value), f"json reads {encoded!r} as {reread!r}, not {value!r}"

    spliced = dralix.dumpb([dralix.Fragment(data), dralix.Fragment(data, validate=False)])
    assert spliced == b"[" + data + b"," + data + b"]", f"fragment not copied verbatim: {data!r}"

    for check_circular in (True, False):
        _check_mutating_hook(data, value, check_circular)


class Marker:
    """A value only object_hook can write."""


HOOK_CALLS = 48  # then the hook stops mutating and only returns None
DICT_CHANGED = ("dictionary changed size during iteration", "dictionary keys changed during iteration")


def _containers(value, limit=24):
    found, stack = [], [value]
    while stack and len(found) < limit:
        item = stack.pop()
        if type(item) is list:
            found.append(item)
            stack.extend(item)
        elif type(item) is dict:
            found.append(item)
            stack.extend(item.values())
    return found


def _mutate(target, op, value):
    """One mutation of a list or dict being encoded, chosen by `op`."""
    action = (op >> 2) % 6
    if type(target) is list:
        if action == 0:
            target.clear()
        elif action == 1:
            del target[len(target) // 2:]
        elif action == 2:
            target.append(Marker())
        elif action == 3 and target:
            target[op % len(target)] = Marker()
        elif action == 4:
            target.insert(0, value)
        elif target:
            target.pop()
    else:
        keys = list(target)
        if action == 0:
            target.clear()
        elif action == 1 and keys:
            del target[keys[op % len(keys)]]
        elif action == 2:
            target[f"new{op}"] = Marker()
        elif action == 3 and keys:
            target[keys[op % len(keys)]] = Marker()  # same size, the value under way replaced
        elif action == 4 and keys:
            target[keys[-1]] = value


def _check_mutating_hook(data, value, check_circular):
    script = data[-24:] or b"\x00"
    root = [value, Marker(), {"a": Marker(), "b": value, "c": [Marker(), value, Marker()]}, (Marker(), value),
            Marker()]
    targets = [root, root[2], root[2]["c"]] + _containers(value)
    calls = []

    def hook(obj):
        op = script[len(calls) % len(script)]
        calls.append(op)
        if len(calls) > HOOK_CALLS:
            return None
        # Putting the value back in place could close a cycle, which only the cycle check ends soon.
        _mutate(targets[op % len(targets)], op, value if check_circular else None)
        result = op >> 5
        if result == 0:
            return None
        if result == 1:
            return f"hooked {len(calls)}"
        if result == 2:
            return [Marker(), len(calls)]  # the hook is in force again inside its result
        if result == 3:
            return {"k": Marker()}
        if result == 4 and check_circular:
            return value
        if result == 5 and check_circular:
            return root  # open while the hook runs: a cycle
        if result == 6:
            return Marker()  # a result the hook may not convert again
        return len(calls)

    encode = dralix.dumpb if script[0] & 1 else dralix.dumps
    text, error = _attempt(encode, root, object_hook=hook, check_circular=check_circular)
    if error is not None:
        assert (type(error) is RuntimeError and str(error) in DICT_CHANGED
                or type(error) is ValueError and (str(error) == "cycle detected"
                                                  or str(error).startswith("cannot serialize type as JSON: "))), (
            f"hook mutating {data!r}: {error!r}")
        return
    if type(text) is bytes:
        text = text.decode("utf-8")
    decoded = dralix.loads(text)
    reread, comparable = _stdlib(text.encode("utf-8"))
    if comparable:
        assert same(decoded, reread), f"hook mutating {data!r}: json reads {text!r} differently"
    assert type(decoded) is list and 1 <= len(decoded) <= 5, f"hook mutating {data!r}: {text!r}"
