#include "ser/encode_error.h"

#include <cstring>

#include "module/memory.h"
#include "module/ref.h"

namespace dralix {

namespace {

constexpr char UNSUPPORTED_VALUE[] = "cannot serialize type as JSON: ";
constexpr char UNSUPPORTED_KEY[] = "cannot serialize key type: ";
constexpr char UNPRINTABLE[] = "<unprintable object>";

// UTF-8 length of one code point, a lone surrogate counted as U+FFFD.
size_t utf8_width(Py_UCS4 c) noexcept { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

char* put_utf8(char* d, Py_UCS4 c) noexcept {
    if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;  // a lone surrogate has no UTF-8 form
    if (c < 0x80) {
        *d++ = static_cast<char>(c);
    } else if (c < 0x800) {
        *d++ = static_cast<char>(0xC0 | (c >> 6));
        *d++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *d++ = static_cast<char>(0xE0 | (c >> 12));
        *d++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *d++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *d++ = static_cast<char>(0xF0 | (c >> 18));
        *d++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        *d++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *d++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    return d;
}

// ValueError with `prefix` followed by the str `text`, any lone surrogate in it replaced by
// U+FFFD. Written here rather than by the codec machinery, whose "replace" handler gives '?'.
PendingError value_error_with(const char* prefix, PyObject* text) noexcept {
    int kind = PyUnicode_KIND(text);
    const void* data = PyUnicode_DATA(text);
    Py_ssize_t count = PyUnicode_GET_LENGTH(text);
    size_t prefix_length = std::strlen(prefix);
    size_t length = prefix_length;
    for (Py_ssize_t i = 0; i < count; ++i) length += utf8_width(PyUnicode_READ(kind, data, i));
    size_t bytes;
    if (!checked_bytes(length, 1, &bytes) || bytes == MAX_ALLOCATION) return PendingError::no_memory();
    char* message = static_cast<char*>(PyMem_Malloc(bytes + 1));
    if (!message) return PendingError::no_memory();
    std::memcpy(message, prefix, prefix_length);
    char* d = message + prefix_length;
    for (Py_ssize_t i = 0; i < count; ++i) d = put_utf8(d, PyUnicode_READ(kind, data, i));
    *d = '\0';
    return PendingError::with_owned(PyExc_ValueError, message, length);
}

// prefix + str(type(obj)). A type whose str() fails is reported to the unraisable hook and
// named "<unprintable NAME object>" after its own type (its metaclass); MemoryError passes through.
PendingError unsupported_type(const char* prefix, PyObject* obj) noexcept {
    // Owned: str() of the type may run Python code that drops the last other reference to it.
    OwnedRef type = OwnedRef::borrow(reinterpret_cast<PyObject*>(Py_TYPE(obj)));
    OwnedRef text(PyObject_Str(type.get()));
    if (!text) {
        // Exhausted memory is the call's failure, not a property of the type to print around.
        if (PyErr_ExceptionMatches(PyExc_MemoryError)) return fetch_pending();
        PyErr_WriteUnraisable(type.get());
        OwnedRef name(PyType_GetName(Py_TYPE(type.get())));
        if (name) text = OwnedRef(PyUnicode_FromFormat("<unprintable %U object>", name.get()));
        if (!text) {
            PyErr_Clear();
            return PendingError::with_text(PyExc_ValueError, {prefix, UNPRINTABLE});
        }
    }
    return value_error_with(prefix, text.get());
}

}  // namespace

PendingError encode_error(EncodeError kind) noexcept {
    switch (kind) {
    case EncodeError::Cycle:
        return PendingError::with_static(PyExc_ValueError, "cycle detected");
    case EncodeError::NonFinite:
        return PendingError::with_static(PyExc_ValueError, "non-finite floating point number");
    case EncodeError::DictSizeChanged:
        return PendingError::with_static(PyExc_RuntimeError, "dictionary changed size during iteration");
    case EncodeError::DictKeysChanged:
        return PendingError::with_static(PyExc_RuntimeError, "dictionary keys changed during iteration");
    case EncodeError::NoMemory:
        return PendingError::no_memory();
    }
    return PendingError::with_static(PyExc_SystemError, "unknown encoding failure");
}

PendingError unsupported_value(PyObject* value) noexcept { return unsupported_type(UNSUPPORTED_VALUE, value); }

PendingError unsupported_key(PyObject* key) noexcept { return unsupported_type(UNSUPPORTED_KEY, key); }

}  // namespace dralix
