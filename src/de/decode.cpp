#include "de/decode.h"

namespace dralix {

Result<OwnedRef> decode(PyObject*, PyObject*, size_t) noexcept {
    return PendingError::with_static(PyExc_NotImplementedError, "decoder not built yet");
}

}  // namespace dralix
