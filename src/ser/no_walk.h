#pragma once
// The shortest road of an encoding: a top-level value that needs no walk. Inline, so that an entry
// point makes the result of such a call without any call of its own.
#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "compiler/compiler.h"
#include "ser/format_u64.h"
#include "ser/output_buffer.h"
#include "ser/result.h"
#include "ser/write_int.h"
#include "simd/copy_clean.h"

namespace dralix {

// A short ASCII str written whole without a walk; longer ones gain nothing from it.
inline constexpr size_t SHORT_STR_MAX = 64;
inline constexpr size_t NO_WALK_TEXT_MAX = SHORT_STR_MAX + 2 > INT_TEXT_MAX ? SHORT_STR_MAX + 2 : INT_TEXT_MAX;

// The text of a top-level value that needs no walk, in `text` (NO_WALK_TEXT_MAX bytes), or 0:
// None, True, False, an int of the exact type within 64 bits, a short ASCII str of the exact type
// with nothing to escape, an empty list, tuple or dict of the exact types. For these the fixed
// cost of a call is all there is, so no encoder is set up.
DRALIX_FORCE_INLINE size_t write_without_walk(PyObject* value, char* text) noexcept {
    PyTypeObject* type = Py_TYPE(value);
    if (type == &PyUnicode_Type) {
        if (!PyUnicode_IS_COMPACT_ASCII(value)) return 0;
        auto length = static_cast<size_t>(PyUnicode_GET_LENGTH(value));
        if (length > SHORT_STR_MAX) return 0;
        text[0] = '"';
        auto* bytes = static_cast<const unsigned char*>(PyUnicode_DATA(value));
        if (copy_clean(bytes, length, text + 1) != length) return 0;
        text[length + 1] = '"';
        return length + 2;
    }
    if (type == &PyLong_Type) {
        uint64_t magnitude;
        bool negative;
        if (!native_int_value(value, &magnitude, &negative)) return 0;
        *text = '-';
        return negative + format_u64(magnitude, text + negative);
    }
    // Each literal is stored with a length known here, so the copy is a single store.
    if (value == Py_None) {
        std::memcpy(text, "null", 4);
        return 4;
    }
    if (value == Py_True) {
        std::memcpy(text, "true", 4);
        return 4;
    }
    if (value == Py_False) {
        std::memcpy(text, "false", 5);
        return 5;
    }
    if ((type == &PyList_Type && PyList_GET_SIZE(value) == 0) ||
        (type == &PyTuple_Type && PyTuple_GET_SIZE(value) == 0)) {
        std::memcpy(text, "[]", 2);
        return 2;
    }
    if (type == &PyDict_Type && PyDict_GET_SIZE(value) == 0) {
        std::memcpy(text, "{}", 2);
        return 2;
    }
    return 0;
}

// Copies n bytes, 2 <= n <= NO_WALK_TEXT_MAX, in two to five moves of fixed size (overlapping as
// needed) rather than through a call: at this size the call is most of the copy's cost.
DRALIX_FORCE_INLINE void copy_short(char* destination, const char* source, size_t n) noexcept {
    static_assert(NO_WALK_TEXT_MAX <= 4 * 16 + 16);
    if (n >= 16) {
        for (size_t i = 0; i + 16 < n; i += 16) std::memcpy(destination + i, source + i, 16);
        std::memcpy(destination + n - 16, source + n - 16, 16);
    } else if (n >= 8) {
        std::memcpy(destination, source, 8);
        std::memcpy(destination + n - 8, source + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(destination, source, 4);
        std::memcpy(destination + n - 4, source + n - 4, 4);
    } else {
        std::memcpy(destination, source, 2);
        std::memcpy(destination + n - 2, source + n - 2, 2);
    }
}

// The result for such a value: *handled tells whether `value` was one of them; when it was, null
// means the result could not be made (the interpreter's exception is set).
DRALIX_FORCE_INLINE PyObject* encode_without_walk(PyObject* value, Output output, bool* handled) noexcept {
    char text[NO_WALK_TEXT_MAX];
    size_t length = write_without_walk(value, text);
    *handled = length != 0;
    if (length == 0) return nullptr;
    if (output == Output::Str) return ascii_to_str(text, length);
    // One byte (a digit) is the interpreter's shared object, which only a source text gets.
    if (length == 1) return PyBytes_FromStringAndSize(text, 1);
    // Filled here, before anyone else can see it.
    PyObject* bytes = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(length));
    if (bytes) copy_short(PyBytes_AS_STRING(bytes), text, length);
    return bytes;
}

}  // namespace dralix
