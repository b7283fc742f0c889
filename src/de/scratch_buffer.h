#pragma once
// The string reader's buffer for content with escapes: PyMem storage, grown by doubling from 8
// bytes. One buffer serves every escaped string of a parse and is freed when the parse ends.
#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "compiler/compiler.h"
#include "module/memory.h"

namespace dralix {

class ScratchBuffer {
public:
    ScratchBuffer() noexcept = default;
    ScratchBuffer(const ScratchBuffer&) = delete;
    ScratchBuffer& operator=(const ScratchBuffer&) = delete;
    ~ScratchBuffer() {
        if (data_) PyMem_Free(data_);
    }

    const unsigned char* data() const noexcept { return data_; }
    // Empties the buffer and keeps its storage for the next string.
    void clear() noexcept { size_ = 0; }
    size_t size() const noexcept { return size_; }

    // Each append returns false when memory cannot be had; the contents are then unchanged.
    [[nodiscard]] bool append(const unsigned char* bytes, size_t n) noexcept {
        if (n == 0) return true;
        if (capacity_ - size_ < n && !grow(n)) return false;
        std::memcpy(data_ + size_, bytes, n);
        size_ += n;
        return true;
    }
    [[nodiscard]] bool append_byte(unsigned char b) noexcept {
        if (size_ == capacity_ && !grow(1)) return false;
        data_[size_++] = b;
        return true;
    }
    // The UTF-8 encoding (1 to 4 bytes) of a Unicode scalar value.
    [[nodiscard]] bool append_code_point(uint32_t cp) noexcept {
        if (capacity_ - size_ < 4 && !grow(4)) return false;
        unsigned char* o = data_ + size_;
        if (cp < 0x80) {
            o[0] = static_cast<unsigned char>(cp);
            size_ += 1;
        } else if (cp < 0x800) {
            o[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
            o[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
            size_ += 2;
        } else if (cp < 0x10000) {
            o[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
            o[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
            o[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
            size_ += 3;
        } else {
            o[0] = static_cast<unsigned char>(0xF0 | (cp >> 18));
            o[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
            o[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
            o[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
            size_ += 4;
        }
        return true;
    }

private:
    DRALIX_NEVER_INLINE bool grow(size_t n) noexcept {
        size_t needed, capacity;
        if (add_overflow(size_, n, &needed)) return false;
        if (!grown_capacity(capacity_, needed, 8, &capacity)) return false;
        unsigned char* bigger = pymem_resize(data_, capacity);
        if (!bigger) return false;
        data_ = bigger;
        capacity_ = capacity;
        return true;
    }

    unsigned char* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

}  // namespace dralix
