#pragma once
// The integer writer: a Python int (or subclass instance, never bool) as its exact decimal text.
// Values within 63 bits plus sign are formatted natively; larger ones take their digits from the
// built-in int type's repr, so a subclass's own methods never run.
#include <Python.h>

#include "module/pending_error.h"
#include "ser/format_u64.h"
#include "ser/output_buffer.h"

namespace dralix {

// Room for a sign and up to 20 digits (also the most a magnitude below 2^64 needs).
inline constexpr size_t INT_TEXT_MAX = 1 + U64_DIGITS_MAX;

// Writes `-`, if negative, and the digits of `value`'s magnitude into reserved room.
inline void put_i64(OutputBuffer& out, long long value) noexcept {
    char* d = out.tail();
    // The magnitude as the two's-complement negation read unsigned: exact for every value.
    unsigned long long magnitude = static_cast<unsigned long long>(value);
    size_t sign = 0;
    if (value < 0) {
        *d = '-';
        magnitude = 0 - magnitude;
        sign = 1;
    }
    out.advance(sign + format_u64(magnitude, d + sign));
}

// Integers beyond what the compact form holds: the 63-bit native path, then the interpreter's
// text. `quoted` puts a double quote before and after the digits (dict keys).
Status write_int_general(OutputBuffer& out, PyObject* obj, bool quoted) noexcept;

// Appends the decimal text of int `obj`. Fails only with an interpreter exception from the
// text conversion of a huge value (such as the integer-to-text digit limit) or with MemoryError.
inline Status write_int(OutputBuffer& out, PyObject* obj) noexcept {
    // Small values (one internal digit, about 30 bits) are read inline without any call.
    const auto* number = reinterpret_cast<const PyLongObject*>(obj);
    if (PyUnstable_Long_IsCompact(number)) {
        if (!out.reserve(INT_TEXT_MAX)) return PendingError::no_memory();
        put_i64(out, static_cast<long long>(PyUnstable_Long_CompactValue(number)));
        return Status::success();
    }
    return write_int_general(out, obj, false);
}

}  // namespace dralix
