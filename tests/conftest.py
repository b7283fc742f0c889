"""The suite runs in two passes under `make test` (tools/pytest_passes.sh): the tests marked
`serial` alone in one process, everything else spread over worker processes by pytest-xdist.
DRALIX_TEST_PASS names the pass; without it (a plain pytest run) every test runs."""

import os

import pytest

PASS = os.environ.get("DRALIX_TEST_PASS")


def pytest_collection_modifyitems(config, items):
    if PASS not in ("serial", "parallel"):
        return
    wanted = PASS == "serial"
    kept = [item for item in items if (item.get_closest_marker("serial") is not None) == wanted]
    config.hook.pytest_deselected(items=[item for item in items if item not in kept])
    items[:] = kept
