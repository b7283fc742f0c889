#include "ser/output_buffer.h"

#include <atomic>
#include <cstring>

#include "compiler/compiler.h"
#include "module/memory.h"

namespace dralix {

bool OutputBuffer::grow(size_t n) noexcept {
    size_t needed;
    if (add_overflow(length_, n, &needed)) return false;
    size_t capacity;
    if (!grown_capacity(capacity_, needed, 8, &capacity) || capacity > MAX_ALLOCATION) {
        if (needed > MAX_ALLOCATION) return false;
        capacity = MAX_ALLOCATION;
    }
    return output_ == Output::Bytes ? move_to_bytes(capacity) : move_to(capacity);
}

void OutputBuffer::note_copied_str(PyObject* str, size_t offset, size_t length) noexcept {
    if (copied_count_ == copied_capacity_) {
        size_t capacity;
        if (!grown_capacity(copied_capacity_, copied_count_ + 1, 16, &capacity)) return;
        CopiedStr* bigger = pymem_resize(copied_, capacity);
        if (!bigger) return;
        copied_ = bigger;
        copied_capacity_ = capacity;
    }
    copied_[copied_count_++] = {offset, length, Py_NewRef(str)};
}

bool OutputBuffer::move_to(size_t capacity) noexcept {
    char* bigger = static_cast<char*>(PyMem_Realloc(on_heap_ ? data_ : nullptr, capacity));
    if (!bigger) return false;
    if (!on_heap_ && length_ > 0) std::memcpy(bigger, data_, length_);
    on_heap_ = true;
    data_ = bigger;
    capacity_ = capacity;
    return true;
}

// The storage is a bytes object whose size is the capacity; its contents past the length are not
// yet written, and nothing outside this buffer can see it until take_bytes trims it.
bool OutputBuffer::move_to_bytes(size_t capacity) noexcept {
    PyObject* bigger;
    if (bytes_) {
        bigger = bytes_;
        bytes_ = nullptr;
        // On failure the old object is gone as well: the buffer is left empty, and spent.
        if (_PyBytes_Resize(&bigger, static_cast<Py_ssize_t>(capacity)) < 0) {
            PyErr_Clear();
            data_ = nullptr;
            length_ = capacity_ = 0;
            return false;
        }
    } else {
        bigger = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(capacity));
        if (!bigger) {
            // MemoryError, or OverflowError for a size the object header cannot be added to: both
            // are exhausted memory to the encoder, which reports it itself.
            PyErr_Clear();
            return false;
        }
        if (length_ > 0) std::memcpy(PyBytes_AS_STRING(bigger), data_, length_);
    }
    bytes_ = bigger;
    data_ = PyBytes_AS_STRING(bigger);
    capacity_ = capacity;
    return true;
}

// Large storage and the system allocator. glibc maps a block afresh from the system (mmap) once
// it is larger than a threshold that starts at 128 KB and rises to the size of any mapped block
// freed whole. Trimming a large result in place frees, later, a block smaller than the storage it
// grew in, so the threshold stays below that storage's size: every encoding of a document of that
// size then mapped its storage afresh and faulted each page in again on first write (measured on
// Linux: 148 faults per call for a 586 KB result, 441 for 1.76 MB, three times the time of the
// call without them). Copying every large result out instead keeps the storage and the copy alive
// together, and near twice the threshold the heap is trimmed back each call (faults again, for a
// result just under a power of two). So the text is copied out into a bytes object of its exact
// size, releasing the storage whole, only when the storage is larger than any released so far in
// the process; after that, storage of that size comes from the heap and is trimmed in place.
namespace {

constexpr size_t COPY_OUT_FROM = size_t{128} * 1024;

// The largest storage released whole so far. Only a hint: a stale or lost update costs at most a
// copy or a round of page faults, so relaxed atomics suffice (with or without the GIL).
std::atomic<size_t> largest_released{0};

// The largest block handed to keep_heap_for; a hint like largest_released.
std::atomic<size_t> largest_kept{0};

}  // namespace

// A str result is built beside its text, and both are released a moment later: together they are
// freed back into the heap's top, and once that is more than twice the threshold the heap is
// trimmed, to be grown and faulted in again by the next call (measured: 890 faults per call for a
// 1.36 MB Arabic text, three times the time of the call without them). A block larger than both,
// mapped and released at once without being touched, costs two system calls and a page fault
// (its header), and raises the threshold, and with it the trimming point, above what the pair
// needs. Once per new largest size in the process; under other allocators it is a short-lived
// allocation.
void keep_heap_for(size_t bytes) noexcept {
    if (bytes < COPY_OUT_FROM || bytes <= largest_kept.load(std::memory_order_relaxed)) return;
    largest_kept.store(bytes, std::memory_order_relaxed);
    // A quarter more, so that the next call's slightly larger text still falls under it.
    size_t block = bytes > MAX_ALLOCATION - bytes / 4 ? MAX_ALLOCATION : bytes + bytes / 4;
    if (void* p = PyMem_Malloc(block)) PyMem_Free(p);
}

PyObject* OutputBuffer::take_bytes() noexcept {
    if (!bytes_) return PyBytes_FromStringAndSize(data_, static_cast<Py_ssize_t>(length_));
    PyObject* result = bytes_;
    auto length = static_cast<Py_ssize_t>(length_);
    const size_t capacity = capacity_;
    const bool copy_out = capacity >= COPY_OUT_FROM && capacity > largest_released.load(std::memory_order_relaxed);
    bytes_ = nullptr;
    data_ = nullptr;
    length_ = capacity_ = 0;
    if (copy_out) {
        PyObject* exact = PyBytes_FromStringAndSize(PyBytes_AS_STRING(result), length);
        if (exact) {
            largest_released.store(capacity, std::memory_order_relaxed);
            Py_DECREF(result);
            return exact;
        }
        PyErr_Clear();  // no room for a copy: shrinking in place still works
    }
    // Shrinking gives back the unused capacity; the interpreter writes the terminating NUL. On
    // failure the object is released and null returned.
    if (_PyBytes_Resize(&result, length) < 0) return nullptr;
    return result;
}

}  // namespace dralix
