#pragma once
// The integer writer: a Python int (or subclass instance, never bool) as its exact decimal text.
// Magnitudes below 2^64 are formatted natively; larger ones take their digits from the
// built-in int type's repr, so a subclass's own methods never run.
#include <Python.h>

#include "compiler/compiler.h"
#include "module/pending_error.h"
#include "ser/format_u64.h"
#include "ser/output_buffer.h"

namespace dralix {

// Room for a sign and up to 20 digits (the most a magnitude below 2^64 needs).
inline constexpr size_t INT_TEXT_MAX = 1 + U64_DIGITS_MAX;

// Writes `-`, if negative, and the digits of `magnitude` into reserved room (INT_TEXT_MAX bytes).
DRALIX_FORCE_INLINE void put_int(OutputBuffer& out, uint64_t magnitude, bool negative) noexcept {
    char* d = out.tail();
    *d = '-';
    out.advance(negative + format_u64(magnitude, d + negative));
}

// Appends the decimal text of int `obj`, in double quotes when `quoted` (dict keys). Fails only
// with an interpreter exception from the text conversion of a value beyond 64 bits (such as the
// integer-to-text digit limit) or with MemoryError. Callers on a hot path write values that fit 64
// bits themselves (native_int_value, put_int), which needs no call at all. Beyond 64 bits the
// conversion may run Python code: the caller must not hold pointers into container storage across
// it (the int itself is held here for the call).
Status write_int(OutputBuffer& out, PyObject* obj, bool quoted) noexcept;

// The magnitude and sign of `obj` when the magnitude fits 64 bits, read from the object inline:
// the compact form (up to one 30-bit digit) through the interpreter's inline accessors, two or
// three digits from the digit array, whose layout (digit count above the three low bits of
// lv_tag, sign in its two lowest) the headers of 3.12 to 3.15 define; 3.14's third bit marks the
// small ints, which are compact. False for anything wider; other layouts always take the call.
DRALIX_FORCE_INLINE bool native_int_value(PyObject* obj, uint64_t* magnitude, bool* negative) noexcept {
    const auto* number = reinterpret_cast<const PyLongObject*>(obj);
#if PY_VERSION_HEX >= 0x030C0000 && PY_VERSION_HEX < 0x03100000 && PyLong_SHIFT == 30
    // One sign test for every form, so the compact form's road stays as short as on its own.
    // Sign bits: 0 positive, 1 zero, 2 negative.
    uintptr_t tag = number->long_value.lv_tag;
    *negative = (tag & _PyLong_SIGN_MASK) == 2;
    if (PyUnstable_Long_IsCompact(number)) {
        long long value = static_cast<long long>(PyUnstable_Long_CompactValue(number));
        *magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
        return true;
    }
    const digit* digits = number->long_value.ob_digit;
    switch (tag >> _PyLong_NON_SIZE_BITS) {
    case 2:
        *magnitude = digits[0] | (uint64_t{digits[1]} << 30);
        return true;
    case 3:
        if (digits[2] >= 16) return false;  // 2^64 or more
        *magnitude = digits[0] | (uint64_t{digits[1]} << 30) | (uint64_t{digits[2]} << 60);
        return true;
    default:
        return false;
    }
#else
    if (PyUnstable_Long_IsCompact(number)) {
        long long value = static_cast<long long>(PyUnstable_Long_CompactValue(number));
        *negative = value < 0;
        *magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
        return true;
    }
    return false;
#endif
}

}  // namespace dralix
