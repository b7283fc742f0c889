#pragma once
// The Decoder: JSON text (a str's UTF-8 form or a bytes object, read in place) to Python objects.
#include <Python.h>

#include <cstddef>

#include "module/pending_error.h"
#include "module/ref.h"

namespace dralix {

// `input` and `object_hook` are borrowed; `object_hook` is null when absent. `depth_limit` 0 means
// no limit. Returns the decoded value, or the failure (a parse failure carries its location note).
Result<OwnedRef> decode(PyObject* input, PyObject* object_hook, size_t depth_limit) noexcept;

}  // namespace dralix
