#pragma once
// The string writer: one UTF-8 text as a JSON string literal. Only '"', '\\' and control bytes
// below 0x20 are escaped ('"' and '\\' with a backslash, control bytes as \u00XX with lower-case
// hex); every other byte, non-ASCII UTF-8 included, is copied unchanged.
#include <Python.h>

#include <cstddef>

#include "compiler/compiler.h"
#include "ser/output_buffer.h"
#include "simd/copy_clean.h"

namespace dralix {

// Continues a literal at the special byte `at` of the input, everything before it written:
// escapes and copies to the end and closes the quote (and appends ':' for a key). False when
// memory cannot be had.
[[nodiscard]] bool write_str_escaping(OutputBuffer& out, const unsigned char* bytes, size_t length, size_t at,
                                      bool as_key) noexcept;

// Appends "text" for `length` bytes of UTF-8, followed by ':' when it is a dict key. False when
// memory cannot be had. The common case, nothing to escape, is one reservation and one pass that
// scans and copies together. Inlined by force into the encoder's walk, where the compiler's growth
// limits would otherwise make it a call per string.
[[nodiscard]] DRALIX_FORCE_INLINE bool write_str(OutputBuffer& out, const char* text, size_t length,
                                                   bool as_key = false) noexcept {
    // length is at most PY_SSIZE_T_MAX (a Python str), so length + 3 cannot wrap.
    size_t closing = as_key ? 2 : 1;
    if (!out.reserve(length + 1 + closing)) return false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    char* d = out.tail();
    d[0] = '"';
    size_t clean = copy_clean(bytes, length, d + 1);
    if (clean == length) {
        d[1 + length] = '"';
        if (as_key) d[2 + length] = ':';
        out.advance(length + 1 + closing);
        return true;
    }
    out.advance(1 + clean);
    return write_str_escaping(out, bytes, length, clean, as_key);
}

}  // namespace dralix
