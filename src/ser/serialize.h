#pragma once
// The Encoder: one Python value to compact JSON bytes.
#include <Python.h>

#include "module/pending_error.h"
#include "module/ref.h"
#include "ser/output_buffer.h"

namespace dralix {

// Turns the filled buffer into the caller's result (buffer_to_str, buffer_to_bytes): a new
// reference, or null with the interpreter's exception set.
using Finish = PyObject* (*)(const OutputBuffer&);

// Consumes `value`. `object_hook` is borrowed and null when absent. Returns `finish` of the filled
// buffer, or the failure with nothing of the walk left behind. The buffer belongs to the call, so
// the text of a small document never leaves the C stack before it becomes the result.
Result<OwnedRef> serialize(OwnedRef value, PyObject* object_hook, bool check_circular, Finish finish) noexcept;

}  // namespace dralix
