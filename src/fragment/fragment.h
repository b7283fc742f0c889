#pragma once
// Fragment: a bytes object that already holds encoded JSON, copied verbatim by the Encoder.
#include <Python.h>

#include "module/pending_error.h"

namespace dralix {

struct FragmentObject {
    PyObject_HEAD
    PyObject* contents;  // owned; a bytes object (or subclass instance); null only in an instance
                         // allocated around the constructor by C code
};

// The type object, created on first need (module initialisation asks first) and kept for the life
// of the interpreter runtime. Borrowed.
Result<PyTypeObject*> fragment_type_create() noexcept;
// The type object once created; module initialisation guarantees it exists before any call.
PyTypeObject* fragment_type() noexcept;
// Forgets the type object without releasing it, once the interpreter that made it has been
// finalised; the next module initialisation creates a new one.
void fragment_type_forget() noexcept;

inline bool is_fragment(PyObject* o) noexcept {
    PyTypeObject* type = Py_TYPE(o);
    PyTypeObject* fragment = fragment_type();
    return type == fragment || PyType_IsSubtype(type, fragment);
}

inline PyObject* fragment_contents(PyObject* o) noexcept {
    return reinterpret_cast<FragmentObject*>(o)->contents;
}

}  // namespace dralix
