// Temporary module surface: enough to drive the engines from Python while the real binding layer
// is built.
#include <Python.h>

#include "de/decode.h"
#include "fragment/fragment.h"
#include "module/pending_error.h"
#include "ser/serialize.h"

namespace dralix {
namespace {

PyObject* encode_common(PyObject* args, PyObject* kwargs, bool as_bytes) {
    static const char* names[] = {"value", "object_hook", "check_circular", nullptr};
    PyObject* value;
    PyObject* hook = Py_None;
    int check = 1;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|$Op", const_cast<char**>(names), &value, &hook,
                                     &check))
        return nullptr;
    Result<OutputBuffer> out = serialize(OwnedRef::borrow(value), hook == Py_None ? nullptr : hook, check);
    if (!out.ok()) {
        out.error().raise();
        return nullptr;
    }
    OutputBuffer buffer = out.take();
    auto n = static_cast<Py_ssize_t>(buffer.size());
    return as_bytes ? PyBytes_FromStringAndSize(buffer.data(), n)
                    : PyUnicode_FromStringAndSize(buffer.data(), n);
}

PyObject* dumps(PyObject*, PyObject* args, PyObject* kwargs) { return encode_common(args, kwargs, false); }
PyObject* dumpb(PyObject*, PyObject* args, PyObject* kwargs) { return encode_common(args, kwargs, true); }

PyObject* loads(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* names[] = {"json", "object_hook", "depth_limit", nullptr};
    PyObject* input;
    PyObject* hook = Py_None;
    Py_ssize_t depth = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|$On", const_cast<char**>(names), &input, &hook,
                                     &depth))
        return nullptr;
    Result<OwnedRef> value = decode(input, hook == Py_None ? nullptr : hook, static_cast<size_t>(depth));
    if (!value.ok()) {
        value.error().raise();
        return nullptr;
    }
    return value.take().release();
}

PyMethodDef METHODS[] = {
    {"loads", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(loads)), METH_VARARGS | METH_KEYWORDS, nullptr},
    {"loadb", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(loads)), METH_VARARGS | METH_KEYWORDS, nullptr},
    {"dumps", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(dumps)), METH_VARARGS | METH_KEYWORDS, nullptr},
    {"dumpb", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(dumpb)), METH_VARARGS | METH_KEYWORDS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef MODULE = {PyModuleDef_HEAD_INIT, "dralix", "", 0, METHODS, nullptr, nullptr, nullptr, nullptr};

}  // namespace
}  // namespace dralix

PyMODINIT_FUNC PyInit_dralix() {
    PyObject* module = PyModule_Create(&dralix::MODULE);
    if (!module) return nullptr;
    dralix::Result<PyTypeObject*> type = dralix::fragment_type_create();
    if (!type.ok() || PyModule_AddObjectRef(module, "Fragment", reinterpret_cast<PyObject*>(type.value())) < 0) {
        if (!type.ok()) type.error().raise();
        Py_DECREF(module);
        return nullptr;
    }
    return module;
}
