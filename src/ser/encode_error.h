#pragma once
// The Encoder's own failures. All are ValueError except the two dict-mutation stops, which are
// RuntimeError with the interpreter's own texts for the same condition.
#include <Python.h>

#include "module/pending_error.h"

namespace dralix {

enum class EncodeError {
    Cycle,            // a container met again while it is still open
    NonFinite,        // NaN or an infinity
    DictSizeChanged,  // a dict's size differs from its size when opened
    DictKeysChanged,  // a dict produced more entries than it had when opened
    NoMemory,         // the output or a stack could not grow (MemoryError)
};

PendingError encode_error(EncodeError kind) noexcept;

// "cannot serialize type as JSON: " + str(type(value)).
PendingError unsupported_value(PyObject* value) noexcept;
// "cannot serialize key type: " + str(type(key)).
PendingError unsupported_key(PyObject* key) noexcept;

}  // namespace dralix
