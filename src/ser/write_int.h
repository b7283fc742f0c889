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
// integer-to-text digit limit) or with MemoryError. Callers on a hot path write values that fit 63
// bits themselves (native_int_value, put_i64), which needs no call at all.
Status write_int(OutputBuffer& out, PyObject* obj, bool quoted) noexcept;

// The value of `obj` when its magnitude fits 63 bits, read from the object inline: the compact
// form (up to one 30-bit digit) through the interpreter's inline accessors, two or three digits
// from the digit array, whose layout (digit count and sign in lv_tag) the headers of 3.12 and 3.13
// define. False for anything wider; other layouts always take the call.
inline bool native_int_value(PyObject* obj, long long* value) noexcept {
    const auto* number = reinterpret_cast<const PyLongObject*>(obj);
    if (PyUnstable_Long_IsCompact(number)) {
        *value = static_cast<long long>(PyUnstable_Long_CompactValue(number));
        return true;
    }
#if PY_VERSION_HEX >= 0x030C0000 && PY_VERSION_HEX < 0x030E0000 && PyLong_SHIFT == 30
    uintptr_t tag = number->long_value.lv_tag;
    const digit* digits = number->long_value.ob_digit;
    uint64_t magnitude;
    switch (tag >> _PyLong_NON_SIZE_BITS) {
    case 2:
        magnitude = digits[0] | (uint64_t{digits[1]} << 30);
        break;
    case 3:
        if (digits[2] >= 8) return false;  // 2^63 or more
        magnitude = digits[0] | (uint64_t{digits[1]} << 30) | (uint64_t{digits[2]} << 60);
        break;
    default:
        return false;
    }
    // Sign bits: 0 positive, 2 negative (1, zero, is always compact).
    bool negative = (tag & _PyLong_SIGN_MASK) == 2;
    *value = negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude);
    return true;
#else
    return false;
#endif
}

}  // namespace dralix
