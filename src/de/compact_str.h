#pragma once
// New strs of one, two or four bytes per character for the decoder's non-ASCII strings, made
// without PyUnicode_New's general path, as de/ascii_str.h makes the ASCII ones: text in another
// script is a str per word group or sentence, and PyUnicode_New spends as much on choosing the
// width and checking the size as on allocating. The object is exactly the one
// PyUnicode_New(length, maxchar) makes for a non-ASCII maxchar of that width: the same allocator,
// header, state bits (copied from strs the interpreter made), no UTF-8 form, and the trailing
// NUL. Used only where compact_str_init found the layout it expects; elsewhere PyUnicode_New does
// the work.
#include <Python.h>

#include <atomic>
#include <cstddef>

#include "de/ascii_str.h"

namespace dralix {

#if DRALIX_ASCII_STR
namespace compact_str_detail {
using State = decltype(PyASCIIObject::state);
// Per width (1, 2 and 4 bytes, at 0, 1 and 2). Written by compact_str_init before the module is
// published, read by the decoder afterwards.
inline State states[3];
inline std::atomic<bool> ready{false};
}  // namespace compact_str_detail
#endif

// A new str of `length` (>= 1) characters of `width` bytes (1, 2 or 4), whose greatest character
// lies above 0x7F (above 0xFF for 2, 0xFFFF for 4) and whose text the caller writes before
// anything else sees it; null with MemoryError set.
template <int width>
inline PyObject* new_compact_str(size_t length) noexcept {
    static_assert(width == 1 || width == 2 || width == 4);
#if DRALIX_ASCII_STR
    if (compact_str_detail::ready.load(std::memory_order_relaxed)) {
        // length is at most a document's size, so the sum cannot overflow.
        void* memory = PyObject_Malloc(sizeof(PyCompactUnicodeObject) + (length + 1) * width);
        if (!memory) return PyErr_NoMemory();
        PyObject* str = PyObject_Init(static_cast<PyObject*>(memory), &PyUnicode_Type);
        auto* header = reinterpret_cast<PyCompactUnicodeObject*>(str);
        header->_base.length = static_cast<Py_ssize_t>(length);
        header->_base.hash = -1;
        header->_base.state = compact_str_detail::states[width == 1 ? 0 : width == 2 ? 1 : 2];
        header->utf8_length = 0;
        header->utf8 = nullptr;
        unsigned char* text = reinterpret_cast<unsigned char*>(header + 1);
        for (int i = 0; i < width; ++i) text[length * width + i] = 0;
        return str;
    }
#endif
    return PyUnicode_New(static_cast<Py_ssize_t>(length), width == 1 ? 0xFF : width == 2 ? 0xFFFF : 0x10FFFF);
}

// Takes the state bits of each width from strs made by PyUnicode_New and checks that their text
// follows the header, as new_compact_str lays it out. Run at module creation, before the module is
// published. Never fails: anything unexpected leaves PyUnicode_New to make every str.
void compact_str_init() noexcept;

}  // namespace dralix
