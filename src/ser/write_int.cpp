#include "ser/write_int.h"

#include <cstring>

#include "module/ref.h"

namespace dralix {

Status write_int_general(OutputBuffer& out, PyObject* obj, bool quoted) noexcept {
    // The error value of _PyLong_NumBits (all bits set) compares as large: slow path.
    if (_PyLong_NumBits(obj) <= 63) {
        long long value = PyLong_AsLongLong(obj);
        if (value == -1 && PyErr_Occurred()) {
            PyErr_Clear();
        } else {
            if (!out.reserve(INT_TEXT_MAX + 2)) return PendingError::no_memory();
            if (quoted) out.put('"');
            put_i64(out, value);
            if (quoted) out.put('"');
            return Status::success();
        }
    }
    // The built-in int repr, not the object's own type's: a subclass's __repr__ never runs.
    OwnedRef text(PyLong_Type.tp_repr(obj));
    if (!text) return fetch_pending();
    Py_ssize_t length;
    const char* digits = PyUnicode_AsUTF8AndSize(text.get(), &length);
    if (!digits) return fetch_pending();
    if (!out.reserve(static_cast<size_t>(length) + 2)) return PendingError::no_memory();
    if (quoted) out.put('"');
    out.put(digits, static_cast<size_t>(length));
    if (quoted) out.put('"');
    return Status::success();
}

}  // namespace dralix
