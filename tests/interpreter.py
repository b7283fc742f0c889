"""What kind of interpreter runs the tests, for the few tests that depend on it."""

import sysconfig

import pytest

# A free-threaded build (3.13t, 3.14t), whether or not something turned the GIL back on.
FREE_THREADED = bool(sysconfig.get_config_var("Py_GIL_DISABLED"))


def not_free_threaded(reason):
    """Skips a test on free-threaded builds, saying why it cannot hold there."""
    return pytest.mark.skipif(FREE_THREADED, reason=f"free-threaded build: {reason}")
