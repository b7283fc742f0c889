#include "ser/serialize.h"

namespace dralix {

Result<OutputBuffer> serialize(OwnedRef value, PyObject*, bool) noexcept {
    if (value.get() == Py_None) {
        OutputBuffer out;
        if (!out.append("null", 4)) return PendingError::no_memory();
        return out;
    }
    return PendingError::with_static(PyExc_NotImplementedError, "encoder not built yet");
}

}  // namespace dralix
