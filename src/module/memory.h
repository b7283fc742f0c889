#pragma once
// Native memory of the module: everything comes from the interpreter's PyMem allocator, and every
// size is computed under overflow checks. A size that overflows, or exceeds PY_SSIZE_T_MAX, is
// treated exactly like an exhausted heap: the allocation reports failure and the caller turns that
// into MemoryError.
#include <Python.h>

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "compiler/compiler.h"

namespace dralix {

inline constexpr size_t MAX_ALLOCATION = static_cast<size_t>(PY_SSIZE_T_MAX);

// count * size in bytes, or false when the product overflows or exceeds MAX_ALLOCATION.
inline bool checked_bytes(size_t count, size_t size, size_t* bytes) noexcept {
    size_t product;
    if (mul_overflow(count, size, &product) || product > MAX_ALLOCATION) return false;
    *bytes = product;
    return true;
}

// Capacity after doubling that also holds `needed` elements, at least `minimum`; false on overflow.
inline bool grown_capacity(size_t capacity, size_t needed, size_t minimum, size_t* result) noexcept {
    size_t doubled;
    if (mul_overflow(capacity, size_t{2}, &doubled)) doubled = SIZE_MAX;
    size_t c = doubled > needed ? doubled : needed;
    if (c < minimum) c = minimum;
    *result = c;
    return c >= needed;
}

// Resizes an array of trivially copyable T to `count` elements; null on failure, the old block
// then still belongs to the caller.
template <class T>
[[nodiscard]] T* pymem_resize(T* old, size_t count) noexcept {
    static_assert(std::is_trivially_copyable_v<T>);
    size_t bytes;
    if (!checked_bytes(count, sizeof(T), &bytes)) return nullptr;
    return static_cast<T*>(PyMem_Realloc(old, bytes ? bytes : 1));
}

}  // namespace dralix
