# Type information for the native module dralix (PEP 561 stub-only package).
from types import CodeType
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

# object_hook must be a function made by def or lambda (exactly types.FunctionType): the module
# refuses every other callable. A type checker sees no FunctionType in a def, only a callable
# with the attributes of a function, so the hooks are typed by those: a class (str, dict), a
# functools.partial or an object with __call__ is rejected. Bound methods and builtins carry the
# same attributes to a type checker and get through; the module refuses them when called.
@type_check_only
class _DecodeHook(Protocol):
    @property
    def __code__(self) -> CodeType: ...
    @property
    def __globals__(self) -> dict[str, Any]: ...
    def __call__(self, object: dict[str, Any], /) -> Any: ...

@type_check_only
class _EncodeHook(Protocol):
    @property
    def __code__(self) -> CodeType: ...
    @property
    def __globals__(self) -> dict[str, Any]: ...
    def __call__(self, value: Any, /) -> object: ...
def loads(
    json: str | bytes,
    *,
    object_hook: _DecodeHook | None = None,
    depth_limit: int | None = None,
) -> Any: ...
def load(
    file: _Readable,
    *,
    object_hook: _DecodeHook | None = None,
    depth_limit: int | None = None,
) -> Any: ...
def loadb(
    json: str | bytes,
    *,
    object_hook: _DecodeHook | None = None,
    depth_limit: int | None = None,
) -> Any: ...
def dumps(
    value: object,
    *,
    object_hook: _EncodeHook | None = None,
    check_circular: bool = True,
) -> str: ...
def dumpb(
    value: object,
    *,
    object_hook: _EncodeHook | None = None,
    check_circular: bool = True,
) -> bytes: ...
def dump(
    value: object,
    file: _Writable,
    *,
    object_hook: _EncodeHook | None = None,
    check_circular: bool = True,
) -> None: ...
@final
class Fragment:
    def __new__(cls, bytes: bytes, *, validate: bool = True, depth_limit: int | None = None) -> Fragment: ...
