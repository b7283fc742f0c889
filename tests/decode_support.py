"""Shared checks of the decoding tests: every syntax row runs through str input, bytes input and
the Fragment syntax check, which must agree on message and location."""

import dralix
import pytest


def note(position):
    return [f"at input location {position}"]


def forms(data: bytes):
    """The inputs that must behave alike: bytes and (when it is UTF-8) the same text as str."""
    yield data
    try:
        yield data.decode("utf-8")
    except UnicodeDecodeError:
        pass


def assert_syntax_error(data: bytes, message: str, position: int, **options):
    for given in forms(data):
        with pytest.raises(ValueError) as info:
            dralix.loads(given, **options)
        assert type(info.value) is ValueError, given
        assert info.value.args == (message,), given
        assert info.value.__notes__ == note(position), given
    assert_fragment_error(data, message, position, **options)


def assert_fragment_error(data: bytes, message: str, position: int, **options):
    options.pop("object_hook", None)
    with pytest.raises(ValueError) as info:
        dralix.Fragment(data, **options)
    assert type(info.value) is ValueError
    assert info.value.args == (message,)
    assert info.value.__notes__ == note(position)


def decode_all(data: bytes, **options):
    """Decodes through every input form, checks they agree and that the syntax check accepts."""
    results = [dralix.loads(given, **options) for given in forms(data)]
    for other in results[1:]:
        assert repr(other) == repr(results[0])
    options.pop("object_hook", None)
    dralix.Fragment(data, **options)
    return results[0]


# (input, depth_limit, position of the refused value): a value whose level reaches the limit is
# refused at its first byte, before the end of input is looked at.
DEPTH_REFUSED = [
    (b"1", 1, 0),
    (b" 1", 1, 1),
    (b"", 1, 0),
    (b"[1]", 2, 1),
    (b"[ 1", 2, 2),
    (b'{"a":1}', 2, 5),
    (b"[[1]]", 3, 2),
    (b'{"a":[{"b":null}]}', 4, 11),
    (b"[" * 3000 + b"]" * 3000, 3000, 2999),
]
