#pragma once
// The Encoder's output as the Python object the caller returns.
#include <Python.h>

#include "ser/output_buffer.h"

namespace dralix {

// The text as a str: a new reference, or null with the interpreter's exception set (MemoryError,
// or UnicodeDecodeError when bytes of an unvalidated Fragment are not UTF-8). The result is the
// str PyUnicode_FromStringAndSize would make. When the encoder tracked the text (every byte its
// own or from a str), the str is made at its final width and filled directly: a copy for ASCII;
// otherwise, with AVX-512, the whole text decoded 64 bytes a step, and without it the characters
// of every str copied without escapes taken from that str's own storage and the bytes between
// them decoded without validation.
PyObject* buffer_to_str(const OutputBuffer& buffer) noexcept;

// Whether buffer_to_str takes copied strs' characters from their own storage on this processor,
// so that the encoder records them (OutputBuffer::track_text).
bool str_result_copies_strs() noexcept;

// `length` bytes of ASCII text as a str (not checked: every byte must be below 0x80).
PyObject* ascii_to_str(const char* text, size_t length) noexcept;



}  // namespace dralix
