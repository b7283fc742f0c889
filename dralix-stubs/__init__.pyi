# Type information for the native module dralix (PEP 561 stub-only package).
from collections.abc import Callable
from typing import Any, Protocol, final, type_check_only

__all__ = ["loads", "load", "loadb", "dumps", "dumpb", "dump", "Fragment"]

# The distribution's version, as in its metadata; not part of __all__.
__version__: str

@type_check_only
class _Readable(Protocol):
    def read(self) -> str | bytes: ...

@type_check_only
class _Writable(Protocol):
    def write(self, text: str, /) -> object: ...

# object_hook must be a plain function (def or lambda); other callables are refused at run time.
def loads(
    json: str | bytes,
    *,
    object_hook: Callable[[dict[str, Any]], Any] | None = None,
    depth_limit: int | None = None,
) -> Any: ...
def load(
    file: _Readable,
    *,
    object_hook: Callable[[dict[str, Any]], Any] | None = None,
    depth_limit: int | None = None,
) -> Any: ...
def loadb(
    json: str | bytes,
    *,
    object_hook: Callable[[dict[str, Any]], Any] | None = None,
    depth_limit: int | None = None,
) -> Any: ...
def dumps(
    value: object,
    *,
    object_hook: Callable[[Any], object] | None = None,
    check_circular: bool = True,
) -> str: ...
def dumpb(
    value: object,
    *,
    object_hook: Callable[[Any], object] | None = None,
    check_circular: bool = True,
) -> bytes: ...
def dump(
    value: object,
    file: _Writable,
    *,
    object_hook: Callable[[Any], object] | None = None,
    check_circular: bool = True,
) -> None: ...
@final
class Fragment:
    def __new__(cls, bytes: bytes, *, validate: bool = True, depth_limit: int | None = None) -> Fragment: ...
