#pragma once
// Native memory of the module: everything comes from the interpreter's PyMem allocator, and every
// size is computed under overflow checks. A size that overflows, or exceeds PY_SSIZE_T_MAX, is
// treated exactly like an exhausted heap: the allocation reports failure and the caller turns that
// into MemoryError.
#include <Python.h>

#include <cstddef>
#include <cstring>
#include <type_traits>

namespace dralix {

inline constexpr size_t MAX_ALLOCATION = static_cast<size_t>(PY_SSIZE_T_MAX);

// count * size in bytes, or false when the product overflows or exceeds MAX_ALLOCATION.
inline bool checked_bytes(size_t count, size_t size, size_t* bytes) noexcept {
    size_t product;
    if (__builtin_mul_overflow(count, size, &product) || product > MAX_ALLOCATION) return false;
    *bytes = product;
    return true;
}

// Capacity after doubling that also holds `needed` elements, at least `minimum`; false on overflow.
inline bool grown_capacity(size_t capacity, size_t needed, size_t minimum, size_t* result) noexcept {
    size_t doubled;
    if (__builtin_mul_overflow(capacity, size_t{2}, &doubled)) doubled = SIZE_MAX;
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

// Growable array of trivially copyable values on the PyMem heap: the explicit stacks and item
// arrays of the engines. Starts with no storage; grows by doubling from `MinCapacity`.
template <class T, size_t MinCapacity = 4>
class PyMemStack {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    PyMemStack() noexcept = default;
    PyMemStack(const PyMemStack&) = delete;
    PyMemStack& operator=(const PyMemStack&) = delete;
    PyMemStack(PyMemStack&& o) noexcept : data_(o.data_), size_(o.size_), capacity_(o.capacity_) {
        o.data_ = nullptr;
        o.size_ = o.capacity_ = 0;
    }
    PyMemStack& operator=(PyMemStack&& o) noexcept {
        if (this != &o) {
            PyMem_Free(data_);
            data_ = o.data_;
            size_ = o.size_;
            capacity_ = o.capacity_;
            o.data_ = nullptr;
            o.size_ = o.capacity_ = 0;
        }
        return *this;
    }
    ~PyMemStack() { PyMem_Free(data_); }

    // False when memory cannot be had; the stack is then unchanged.
    [[nodiscard]] bool push(const T& value) noexcept {
        if (size_ == capacity_ && !grow()) return false;
        data_[size_++] = value;
        return true;
    }
    T& top() noexcept { return data_[size_ - 1]; }
    T pop() noexcept { return data_[--size_]; }
    bool empty() const noexcept { return size_ == 0; }
    size_t size() const noexcept { return size_; }
    T* data() noexcept { return data_; }
    const T* data() const noexcept { return data_; }
    T& operator[](size_t i) noexcept { return data_[i]; }
    void clear() noexcept { size_ = 0; }

private:
    [[gnu::noinline]] bool grow() noexcept {
        size_t capacity;
        if (!grown_capacity(capacity_, capacity_ + 1, MinCapacity, &capacity)) return false;
        T* bigger = pymem_resize(data_, capacity);
        if (!bigger) return false;
        data_ = bigger;
        capacity_ = capacity;
        return true;
    }

    T* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

}  // namespace dralix
