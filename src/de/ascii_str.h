#pragma once
// New ASCII strs for the decoder, made without PyUnicode_New's general path: most of the strs a
// document holds are short ASCII keys and words, and a record makes a dozen of them per call.
// The object is exactly the one PyUnicode_New(length, 127) makes: the same allocator, header,
// state bits (copied from a str the interpreter made, not spelt out here) and trailing NUL. Used
// only where ascii_str_init found the layout it expects; elsewhere PyUnicode_New does the work.
#include <Python.h>

#include <atomic>
#include <cstddef>
#include <cstring>

namespace dralix {

// Free-threaded builds give every object per-thread reference counts and allocate from per-thread
// heaps that PyObject_Init alone does not set up for a str: PyUnicode_New stays the only road.
#if !defined(Py_GIL_DISABLED) && PY_VERSION_HEX >= 0x030C0000 && PY_VERSION_HEX < 0x03100000
#define DRALIX_ASCII_STR 1
#else
#define DRALIX_ASCII_STR 0
#endif

#if DRALIX_ASCII_STR
namespace ascii_str_detail {
using State = decltype(PyASCIIObject::state);
// Written by ascii_str_init before the module is published, read by the decoder afterwards.
inline State state;
inline std::atomic<bool> ready{false};
}  // namespace ascii_str_detail
#endif

// A new str of `length` (>= 1) ASCII characters whose text the caller writes (at
// PyUnicode_1BYTE_DATA) before anything else sees it; null with MemoryError set.
inline PyObject* new_ascii_str(size_t length) noexcept {
#if DRALIX_ASCII_STR
    if (ascii_str_detail::ready.load(std::memory_order_relaxed)) {
        // length is at most a document's size, so the sum cannot overflow.
        void* memory = PyObject_Malloc(sizeof(PyASCIIObject) + length + 1);
        if (!memory) return PyErr_NoMemory();
        PyObject* str = PyObject_Init(static_cast<PyObject*>(memory), &PyUnicode_Type);
        auto* header = reinterpret_cast<PyASCIIObject*>(str);
        header->length = static_cast<Py_ssize_t>(length);
        header->hash = -1;
        header->state = ascii_str_detail::state;
        reinterpret_cast<char*>(header + 1)[length] = '\0';
        return str;
    }
#endif
    return PyUnicode_New(static_cast<Py_ssize_t>(length), 127);
}

// Takes the state bits from a str made by PyUnicode_New and checks that its text follows the
// header, as new_ascii_str lays it out. Run at module creation, before the module is published.
// Never fails: anything unexpected leaves PyUnicode_New to make every str.
void ascii_str_init() noexcept;

}  // namespace dralix
