#include "ser/write_int.h"

#include <cstring>

#include "module/ref.h"

namespace dralix {

namespace {

// The value through the interpreter, for layouts native_int_value does not read.
bool read_through_call(PyObject* obj, uint64_t* magnitude, bool* negative) noexcept {
    int overflow;
    long long value = PyLong_AsLongLongAndOverflow(obj, &overflow);
    if (overflow != 0 || (value == -1 && PyErr_Occurred())) return false;
    *negative = value < 0;
    *magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    return true;
}

}  // namespace

Status write_int(OutputBuffer& out, PyObject* obj, bool quoted) noexcept {
    uint64_t magnitude;
    bool negative;
    if (native_int_value(obj, &magnitude, &negative) || read_through_call(obj, &magnitude, &negative)) {
        if (!out.reserve(INT_TEXT_MAX + 2)) return PendingError::no_memory();
        if (quoted) out.put('"');
        put_int(out, magnitude, negative);
        if (quoted) out.put('"');
        return Status::success();
    }
    // Not expected for an int, but a failed read must not leak into the slow path's result.
    if (PyErr_Occurred()) PyErr_Clear();
    // The built-in int repr, not the object's own type's: a subclass's __repr__ never runs. Past a
    // few thousand digits it converts in pure Python, and whatever runs then may drop every other
    // reference to the int, so it is held for the call.
    OwnedRef held = OwnedRef::borrow(obj);
    OwnedRef text(PyLong_Type.tp_repr(held.get()));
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
