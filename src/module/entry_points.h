#pragma once
// The six module functions, in the interpreter's fast-call convention (METH_FASTCALL |
// METH_KEYWORDS): positional values, then one value per name in `kwnames`. Each binds its
// arguments, converts its options, runs one engine and raises at most once, just before it
// returns NULL. Nothing of a call survives it.
#include <Python.h>

namespace dralix {

PyObject* dumps_entry(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept;
PyObject* dumpb_entry(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept;
PyObject* dump_entry(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept;
PyObject* loads_entry(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept;
PyObject* loadb_entry(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept;
PyObject* load_entry(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept;

}  // namespace dralix
