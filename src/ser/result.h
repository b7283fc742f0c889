#pragma once
// The Encoder's output as the Python object the caller returns.
#include <Python.h>

#include "compiler/cpu_features.h"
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
// so that the encoder records them (its OutputBuffer is told when it is made).
//
// The text, in the order the encoder wrote it, reads as one stream from memory still warm from
// the writing; copied strs lie wherever the allocator put them, each its own stream, and their
// storage is a second read of every str besides its UTF-8 form. 64 bytes a step, decoding the
// text again costs about what copying does while all the objects are in the cache, and less once
// they are not, as a program's objects seldom all are when it encodes them: on text in twelve
// scripts 0.84 to 1.01 of the time in the benchmark, whose rounds start with a full collection,
// and 0.83 to 1.07 in a loop over the same objects. Narrower steps lose to the copies.
inline bool str_result_copies_strs() noexcept {
#if defined(DRALIX_SIMD_AVX512)
    return !cpu_has_avx512_vbmi2();
#else
    return true;
#endif
}

// `length` bytes of ASCII text as a str (not checked: every byte must be below 0x80).
PyObject* ascii_to_str(const char* text, size_t length) noexcept;



}  // namespace dralix
