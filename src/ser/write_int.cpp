#include "ser/write_int.h"

#include <cstring>

#include "module/ref.h"

namespace dralix {

Status write_int(OutputBuffer& out, PyObject* obj, bool quoted) noexcept {
    // Everything from -2^63 to 2^63 - 1 is formatted natively. One call reads the value and
    // reports a wider one as overflow without raising; unlike PyLong_AsLongLong it reads the
    // internal digits directly instead of going through a byte-array conversion.
    int overflow;
    long long value = PyLong_AsLongLongAndOverflow(obj, &overflow);
    if (overflow == 0 && !(value == -1 && PyErr_Occurred())) {
        if (!out.reserve(INT_TEXT_MAX + 2)) return PendingError::no_memory();
        if (quoted) out.put('"');
        put_i64(out, value);
        if (quoted) out.put('"');
        return Status::success();
    }
    // Not expected for an int, but a failed read must not leak into the slow path's result.
    if (PyErr_Occurred()) PyErr_Clear();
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
