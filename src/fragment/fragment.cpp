#include "fragment/fragment.h"

#include "de/validate.h"

namespace dralix {

namespace {

PyTypeObject* g_type = nullptr;

PyObject* fragment_new(PyTypeObject* type, PyObject* args, PyObject*) {
    PyObject* bytes;
    if (!PyArg_ParseTuple(args, "O!", &PyBytes_Type, &bytes)) return nullptr;
    Status valid = validate_json(reinterpret_cast<const unsigned char*>(PyBytes_AS_STRING(bytes)),
                                 static_cast<size_t>(PyBytes_GET_SIZE(bytes)), 0);
    if (!valid.ok()) {
        valid.error().raise();
        return nullptr;
    }
    PyObject* self = type->tp_alloc(type, 0);
    if (!self) return nullptr;
    reinterpret_cast<FragmentObject*>(self)->contents = Py_NewRef(bytes);
    return self;
}

void fragment_dealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    Py_XDECREF(reinterpret_cast<FragmentObject*>(self)->contents);
    type->tp_free(self);
    Py_DECREF(type);
}

PyType_Slot SLOTS[] = {
    {Py_tp_new, reinterpret_cast<void*>(fragment_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(fragment_dealloc)},
    {0, nullptr},
};

PyType_Spec SPEC = {"builtins.Fragment", sizeof(FragmentObject), 0, Py_TPFLAGS_DEFAULT, SLOTS};

}  // namespace

Result<PyTypeObject*> fragment_type_create() noexcept {
    if (!g_type) {
        PyObject* type = PyType_FromSpec(&SPEC);
        if (!type) return fetch_pending();
        g_type = reinterpret_cast<PyTypeObject*>(type);
    }
    PyTypeObject* type = g_type;
    return std::move(type);
}

PyTypeObject* fragment_type() noexcept { return g_type; }

}  // namespace dralix
