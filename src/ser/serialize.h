#pragma once
// The Encoder: one Python value to compact JSON bytes.
#include <Python.h>

#include "module/pending_error.h"
#include "module/ref.h"
#include "ser/output_buffer.h"

namespace dralix {

// `value` is borrowed: the caller keeps it alive for the call (the entry points' arguments are).
// `object_hook` is borrowed and null when absent. Returns the text as a str or
// bytes object, or the failure with nothing of the walk left behind. The buffer belongs to the
// call, so the text of a small document never leaves the C stack before it becomes the result,
// and a large one written for bytes is already the result's storage.
Result<OwnedRef> serialize(PyObject* value, PyObject* object_hook, bool check_circular, Output output) noexcept;

// The first step of serialize, for an entry point's shortest road: the result for a top-level
// None, bool, int within 64 bits, short ASCII str with nothing to escape or empty container, for
// which the fixed cost of a call is all there is. *handled tells whether `value` was one of them;
// when it was, null means the result could not be made (the interpreter's exception is set).
PyObject* encode_without_walk(PyObject* value, Output output, bool* handled) noexcept;

}  // namespace dralix
