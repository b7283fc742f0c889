#pragma once
// The bytes of one encoding. Writers reserve before they write, so stores never check bounds byte
// by byte; the space check is inline and growth is out of line.
#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "compiler/compiler.h"

namespace dralix {

// What the encoder knows of the text it wrote, so that the str result can be built without a
// general UTF-8 decode: the widest character class written, and how many more bytes than
// characters the text has (the continuation bytes of its multi-byte sequences).
enum class TextWidth : uint8_t {
    Unknown,  // not tracked, or bytes from elsewhere (a Fragment): decode in full
    Ascii,    // every byte below 0x80
    Latin1,   // widest character in U+0080..U+00FF
    Ucs2,     // widest in U+0100..U+FFFF
    Ucs4,     // widest above U+FFFF
};

// What the text becomes when it is done.
enum class Output { Str, Bytes };

// A non-ASCII str written into the text, its literal's content starting at `offset`; when
// nothing in it was escaped, its UTF-8 form is at [offset, offset + length) and the str result
// takes these characters from the str itself, in its own storage width, instead of decoding them
// again. The buffer owns the reference.
struct CopiedStr {
    size_t offset;
    size_t length;
    PyObject* str;
};

// Hints to the system allocator that `bytes` of storage will be wanted at once, again and again (a
// str result built beside the text it is made from): see output_buffer.cpp.
void keep_heap_for(size_t bytes) noexcept;

class OutputBuffer {
public:
    // Starts in `first` (capacity bytes, owned by the caller and outliving the buffer): a small
    // document is written without any heap allocation. Growth moves the text to the PyMem heap,
    // or, for a bytes result, into a bytes object that becomes the result without another copy.
    // `record_copies`: whether a str result will take copied strs' characters from their own
    // storage, so that recording them is worth its cost.
    OutputBuffer(char* first, size_t capacity, Output output, bool record_copies) noexcept
        : data_(first), capacity_(capacity), output_(output),
          record_copies_(record_copies && output == Output::Str) {}
    OutputBuffer(const OutputBuffer&) = delete;
    OutputBuffer& operator=(const OutputBuffer&) = delete;
    ~OutputBuffer() {
        if (bytes_) {
            Py_DECREF(bytes_);
        } else if (on_heap_) {
            PyMem_Free(data_);
        }
        for (size_t i = 0; i < copied_count_; ++i) Py_DECREF(copied_[i].str);
        PyMem_Free(copied_);
    }

    // Room for n more bytes; false when memory cannot be had (the buffer is then unchanged).
    [[nodiscard]] DRALIX_FORCE_INLINE bool reserve(size_t n) noexcept {
        return capacity_ - length_ >= n || grow(n);
    }
    // Where the next byte goes; valid for as many bytes as were reserved.
    char* tail() noexcept { return data_ + length_; }
    // The end of the storage, and the tail moved to `p` (between tail() and limit()): for a writer
    // that keeps its position in a local through a run of small writes.
    char* limit() noexcept { return data_ + capacity_; }
    void set_tail(char* p) noexcept { length_ = static_cast<size_t>(p - data_); }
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

    // The text as a bytes object (a new reference), or null with the interpreter's exception set.
    // Hands over the storage when it already is a bytes object; the buffer is spent either way.
    PyObject* take_bytes() noexcept;

    const char* data() const noexcept { return data_; }
    size_t size() const noexcept { return length_; }
    size_t capacity() const noexcept { return capacity_; }

    // Text tracking. The encoder starts it on an empty buffer (everything it writes itself is
    // ASCII), reports each non-ASCII str it copies, and gives up on bytes it cannot vouch for.
    void track_text() noexcept {
        width_ = TextWidth::Ascii;
        surplus_ = 0;
    }
    // A str of `width` (not Ascii) whose UTF-8 form is `surplus` bytes longer than its length.
    void note_text(TextWidth width, size_t surplus) noexcept {
        if (width_ == TextWidth::Unknown) return;
        if (width > width_) width_ = width;
        surplus_ += surplus;
    }
    void note_foreign_bytes() noexcept { width_ = TextWidth::Unknown; }
    // Whether the text is tracked and will become a str made from copied strs' own storage.
    bool records_copies() const noexcept { return record_copies_ && width_ != TextWidth::Unknown; }
    // Records a str whose literal's content starts at `offset`, `length` bytes of UTF-8 when
    // nothing is escaped, taking a reference to it. When memory cannot be had the str goes
    // unrecorded: its characters are then decoded from the text, like those of a str with escapes.
    void note_copied_str(PyObject* str, size_t offset, size_t length) noexcept;
    const CopiedStr* copied_strs() const noexcept { return copied_; }
    size_t copied_count() const noexcept { return copied_count_; }
    TextWidth width() const noexcept { return width_; }
    // Characters in the text, when tracked: bytes less the continuation bytes.
    size_t characters() const noexcept { return length_ - surplus_; }

private:
    // New capacity: the largest of 2 x capacity, length + n and 8.
    DRALIX_NEVER_INLINE bool grow(size_t n) noexcept;
    bool move_to(size_t capacity) noexcept;
    bool move_to_bytes(size_t capacity) noexcept;

    char* data_;
    size_t length_ = 0;
    size_t capacity_;
    Output output_;
    bool record_copies_;
    bool on_heap_ = false;  // data_ is PyMem storage of the buffer's own
    PyObject* bytes_ = nullptr;  // owned; when set, data_ is its contents
    TextWidth width_ = TextWidth::Unknown;
    size_t surplus_ = 0;
    CopiedStr* copied_ = nullptr;  // PyMem storage, copied_capacity_ records
    size_t copied_count_ = 0;
    size_t copied_capacity_ = 0;
};

}  // namespace dralix
