"""The libraries compared, each reduced to the calls a user would make for the fastest result.

A peer offers up to three operations: `decode` (UTF-8 bytes to Python objects), `encode_str` (to a
`str`) and `encode_bytes` (to UTF-8 `bytes`). Operations a library does not offer natively are left
out rather than emulated (no `.encode()` after a `str` encoder), so every figure is one library call.
Every encoder is configured for compact output with non-ASCII text written as UTF-8, the form
dralix writes.
"""

from __future__ import annotations

import importlib.metadata
import json
from collections.abc import Callable
from dataclasses import dataclass
from functools import partial


@dataclass
class Peer:
    name: str
    version: str = ""
    decode: Callable[[bytes], object] | None = None
    encode_str: Callable[[object], str] | None = None
    encode_bytes: Callable[[object], bytes] | None = None
    missing: str = ""  # why the peer is unavailable, when it is

    def operation(self, direction: str) -> Callable | None:
        return getattr(self, direction)


DIRECTIONS = ("decode", "encode_str", "encode_bytes")
DIRECTION_TITLES = {
    "decode": "decode (bytes -> objects)",
    "encode_str": "encode (objects -> str)",
    "encode_bytes": "encode (objects -> bytes)",
}


def _version(distribution: str) -> str:
    try:
        return importlib.metadata.version(distribution)
    except importlib.metadata.PackageNotFoundError:
        return ""


def _dralix() -> Peer:
    import dralix

    return Peer("dralix", _version("dralix"), dralix.loadb, dralix.dumps, dralix.dumpb)


def _stdlib() -> Peer:
    import platform

    return Peer("json", "stdlib " + platform.python_version(), json.loads,
                partial(json.dumps, ensure_ascii=False, separators=(",", ":")))


def _ujson() -> Peer:
    import ujson

    return Peer("ujson", _version("ujson"), ujson.loads,
                partial(ujson.dumps, ensure_ascii=False, escape_forward_slashes=False))


def _msgspec() -> Peer:
    import msgspec

    # Decoder and Encoder objects are msgspec's recommended fast path: no per-call set-up.
    return Peer("msgspec", _version("msgspec"), msgspec.json.Decoder().decode,
                encode_bytes=msgspec.json.Encoder().encode)


def _simplejson() -> Peer:
    import simplejson

    return Peer("simplejson", _version("simplejson"), simplejson.loads,
                partial(simplejson.dumps, ensure_ascii=False, separators=(",", ":")))


def _rapidjson() -> Peer:
    import rapidjson

    return Peer("rapidjson", _version("python-rapidjson"), rapidjson.loads,
                partial(rapidjson.dumps, ensure_ascii=False))


def _simdjson() -> Peer:
    import simdjson

    # One reusable parser, materialising real Python objects (not lazy proxies) so the result is
    # comparable; its `dumps` is the stdlib's, so it takes part in decoding only. A partial rather
    # than a lambda, so that no Python frame adds to its time per call.
    return Peer("simdjson", _version("pysimdjson"), partial(simdjson.Parser().parse, recursive=True))


def _yyjson() -> Peer:
    import yyjson

    return Peer("yyjson", _version("yyjson"), yyjson.loads, yyjson.dumps)


FACTORIES: dict[str, Callable[[], Peer]] = {
    "dralix": _dralix,
    "json": _stdlib,
    "ujson": _ujson,
    "msgspec": _msgspec,
    "simplejson": _simplejson,
    "rapidjson": _rapidjson,
    "simdjson": _simdjson,
    "yyjson": _yyjson,
}


# The distribution each peer is installed from, where its name differs: `make bench` keeps pip's
# output for each one in build/bench-pip-DISTRIBUTION.log.
DISTRIBUTIONS = {"rapidjson": "python-rapidjson", "simdjson": "pysimdjson"}


def load_peers(names: list[str] | None = None) -> list[Peer]:
    """The requested peers in table order; one that cannot be imported is kept with `missing` set."""
    peers = []
    for name in names or list(FACTORIES):
        try:
            peers.append(FACTORIES[name]())
        except ImportError as error:  # noqa: PERF203 - a handful of imports
            log = f"build/bench-pip-{DISTRIBUTIONS.get(name, name)}.log"
            peers.append(Peer(name, missing=f"not installed ({error}; pip's output in {log})"))
    return peers
