#pragma once
// The integer writer: a Python int (or subclass instance, never bool) as its exact decimal text.
// Values from -2^63 to 2^63 - 1 are formatted natively; larger ones take their digits from the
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

// Appends the decimal text of int `obj`, in double quotes when `quoted` (dict keys). Fails only
// with an interpreter exception from the text conversion of a value beyond 64 bits (such as the
// integer-to-text digit limit) or with MemoryError. Callers on a hot path write values that fit
// the compact form (about 30 bits) themselves (small_int_value, put_i64), which needs no call at all.
Status write_int(OutputBuffer& out, PyObject* obj, bool quoted) noexcept;

// The value of `obj` when it is held in the compact form, read inline.
inline bool small_int_value(PyObject* obj, long long* value) noexcept {
    const auto* number = reinterpret_cast<const PyLongObject*>(obj);
    if (!PyUnstable_Long_IsCompact(number)) return false;
    *value = static_cast<long long>(PyUnstable_Long_CompactValue(number));
    return true;
}

}  // namespace dralix
