#pragma once
// A stack whose first N elements live inside the object itself (on the C stack, where the object
// is a local), so that small documents make no heap allocation for it; beyond N it moves to the
// PyMem heap and grows by doubling. Not movable: its storage may be its own. The engines' work
// stacks (the encoder's frames and open containers, the decoder's frames and pending items). Keep
// N small: the object usually sits on the C stack of a call that Python code may re-enter
// (a hook calling the module again).
#include <Python.h>

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "compiler/compiler.h"
#include "module/memory.h"

namespace dralix {

template <class T, size_t N>
class SmallStack {
    static_assert(std::is_trivially_copyable_v<T> && N > 0);

public:
    SmallStack() noexcept = default;
    SmallStack(const SmallStack&) = delete;
    SmallStack& operator=(const SmallStack&) = delete;
    ~SmallStack() {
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
    const T* data() const noexcept { return data_; }
    T& operator[](size_t i) noexcept { return data_[i]; }
    // Drops the elements from `size` on (size <= size()).
    void truncate(size_t size) noexcept { size_ = size; }

private:
    DRALIX_NEVER_INLINE bool grow() noexcept {
        size_t capacity;
        if (!grown_capacity(capacity_, capacity_ + 1, N, &capacity)) return false;
        T* bigger;
        if (data_ == local_) {
            bigger = pymem_resize<T>(nullptr, capacity);
            if (bigger) std::memcpy(static_cast<void*>(bigger), local_, size_ * sizeof(T));
        } else {
            bigger = pymem_resize(data_, capacity);
        }
        if (!bigger) return false;
        data_ = bigger;
        capacity_ = capacity;
        return true;
    }

    T local_[N];
    T* data_ = local_;
    size_t size_ = 0;
    size_t capacity_ = N;
};

}  // namespace dralix
