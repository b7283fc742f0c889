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
// call, so the text of a small document never leaves the C stack before it becomes the result;
// a bytes result grows inside the bytes object it becomes (OutputBuffer::take_bytes says when a
// large one is copied out instead).
Result<OwnedRef> serialize(PyObject* value, PyObject* object_hook, bool check_circular, Output output) noexcept;

// Its first step, encode_without_walk (ser/no_walk.h), is the entry points' shortest road.

}  // namespace dralix
