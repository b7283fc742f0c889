#pragma once
// The bytes of one encoding. Writers reserve before they write, so stores never check bounds byte
// by byte; the space check is inline and growth is out of line.
#include <Python.h>

#include <cstddef>
#include <cstring>

namespace dralix {

class OutputBuffer {
public:
    OutputBuffer() noexcept = default;
    OutputBuffer(const OutputBuffer&) = delete;
    OutputBuffer& operator=(const OutputBuffer&) = delete;
    OutputBuffer(OutputBuffer&& o) noexcept : data_(o.data_), length_(o.length_), capacity_(o.capacity_) {
        o.data_ = nullptr;
        o.length_ = o.capacity_ = 0;
    }
    OutputBuffer& operator=(OutputBuffer&& o) noexcept {
        if (this != &o) {
            PyMem_Free(data_);
            data_ = o.data_;
            length_ = o.length_;
            capacity_ = o.capacity_;
            o.data_ = nullptr;
            o.length_ = o.capacity_ = 0;
        }
        return *this;
    }
    ~OutputBuffer() { PyMem_Free(data_); }

    // Room for n more bytes; false when memory cannot be had (the buffer is then unchanged).
    [[nodiscard, gnu::always_inline]] bool reserve(size_t n) noexcept {
        return capacity_ - length_ >= n || grow(n);
    }
    // Where the next byte goes; valid for as many bytes as were reserved.
    char* tail() noexcept { return data_ + length_; }
    void advance(size_t n) noexcept { length_ += n; }
    // Stores into reserved space.
    void put(char c) noexcept { data_[length_++] = c; }
    void put(const void* bytes, size_t n) noexcept {
        std::memcpy(data_ + length_, bytes, n);
        length_ += n;
    }
    [[nodiscard]] bool append(const void* bytes, size_t n) noexcept {
        if (!reserve(n)) return false;
        put(bytes, n);
        return true;
    }

    const char* data() const noexcept { return data_; }
    size_t size() const noexcept { return length_; }
    size_t capacity() const noexcept { return capacity_; }

private:
    // New capacity: the largest of 2 x capacity, length + n and 8.
    [[gnu::noinline]] bool grow(size_t n) noexcept;

    char* data_ = nullptr;
    size_t length_ = 0;
    size_t capacity_ = 0;
};

}  // namespace dralix
