#pragma once
// Building a str from UTF-8 text that holds at least one byte above 0x7F.
#include <Python.h>

#include <cstddef>

#include "de/string_scan.h"

namespace dralix {

// A new reference to the str of `text`, the same object PyUnicode_FromStringAndSize would give
// (same length and storage width), or null with the interpreter's exception set. Text that is not
// well-formed UTF-8, and text of one character, go to PyUnicode_FromStringAndSize itself, so that
// its exception and its shared one-character objects are exactly the interpreter's.
PyObject* str_from_utf8(const unsigned char* text, size_t length) noexcept;
// The same, for text whose shape the string scan counted (measured when it is not known).
PyObject* str_from_utf8(const unsigned char* text, size_t length, const TextShape& shape) noexcept;

}  // namespace dralix
