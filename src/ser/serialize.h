#pragma once
// The Encoder: one Python value to compact JSON bytes.
#include <Python.h>

#include "module/pending_error.h"
#include "module/ref.h"
#include "ser/output_buffer.h"

namespace dralix {

// Consumes `value`. `object_hook` is borrowed and null when absent. Returns the filled buffer, or
// the failure with nothing of the walk left behind.
Result<OutputBuffer> serialize(OwnedRef value, PyObject* object_hook, bool check_circular) noexcept;

}  // namespace dralix
