#pragma once
// The decoder's work stacks (open containers, pending array items): growable arrays whose first
// chunk lives inside the object, so a parse that keeps them as locals needs no heap for a small
// document. Past the first chunk they move to PyMem storage and grow by doubling.
#include <Python.h>

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "module/memory.h"

namespace dralix {

// `Local` elements are held in place; keep it small, the object usually sits on the C stack of a
// call that Python code may re-enter (object_hook calling loads).
template <class T, size_t Local>
class LocalStack {
    static_assert(std::is_trivially_copyable_v<T> && Local > 0);

public:
    LocalStack() noexcept = default;
    // The storage pointer may point into the object itself.
    LocalStack(const LocalStack&) = delete;
    LocalStack& operator=(const LocalStack&) = delete;
    ~LocalStack() {
        if (data_ != local_) PyMem_Free(data_);
    }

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
    T& operator[](size_t i) noexcept { return data_[i]; }
    // Drops the elements from `size` on (size <= size()).
    void truncate(size_t size) noexcept { size_ = size; }

private:
    [[gnu::noinline]] bool grow() noexcept {
        size_t capacity, bytes;
        if (!grown_capacity(capacity_, capacity_ + 1, Local, &capacity) ||
            !checked_bytes(capacity, sizeof(T), &bytes))
            return false;
        T* bigger;
        if (data_ == local_) {
            bigger = static_cast<T*>(PyMem_Malloc(bytes));
            if (!bigger) return false;
            std::memcpy(bigger, local_, size_ * sizeof(T));
        } else {
            bigger = static_cast<T*>(PyMem_Realloc(data_, bytes));
            if (!bigger) return false;
        }
        data_ = bigger;
        capacity_ = capacity;
        return true;
    }

    T* data_ = local_;
    size_t size_ = 0;
    size_t capacity_ = Local;
    T local_[Local];
};

}  // namespace dralix
