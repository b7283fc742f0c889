#include "ser/output_buffer.h"

#include <cstring>

#include "module/memory.h"

namespace dralix {

bool OutputBuffer::grow(size_t n) noexcept {
    size_t needed;
    if (__builtin_add_overflow(length_, n, &needed)) return false;
    size_t capacity;
    if (!grown_capacity(capacity_, needed, 8, &capacity) || capacity > MAX_ALLOCATION) {
        if (needed > MAX_ALLOCATION) return false;
        capacity = MAX_ALLOCATION;
    }
    char* bigger = static_cast<char*>(PyMem_Realloc(on_heap_ ? data_ : nullptr, capacity));
    if (!bigger) return false;
    if (!on_heap_ && length_ > 0) std::memcpy(bigger, data_, length_);
    on_heap_ = true;
    data_ = bigger;
    capacity_ = capacity;
    return true;
}

}  // namespace dralix
