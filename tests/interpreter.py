"""What kind of interpreter runs the tests, for the few tests that depend on it."""

import gc
import sysconfig

import pytest

# A free-threaded build (3.13t, 3.14t), whether or not something turned the GIL back on.
FREE_THREADED = bool(sysconfig.get_config_var("Py_GIL_DISABLED"))


def not_free_threaded(reason):
    """Skips a test on free-threaded builds, saying why it cannot hold there."""
    return pytest.mark.skipif(FREE_THREADED, reason=f"free-threaded build: {reason}")


def collect():
    """A full collection whose freed memory is back with the allocator when it returns. On
    free-threaded builds part of what one collection frees (and of what reference counting freed
    before it) is handed back only at the next, so tracemalloc and the block count would show
    it as held."""
    gc.collect()
    if FREE_THREADED:
        gc.collect()


# What stays allocated after collect() without growing with the work done: on free-threaded builds
# the queue of deferred frees keeps a 4 KiB block or two between collections.
COLLECTOR_HOLDS = 8192 if FREE_THREADED else 0
