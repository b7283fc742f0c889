#pragma once
// The number reader: one JSON number at the cursor, scanned once for the grammar and handed to
// the builder as integer text, or converted here to a finite double.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "de/builder.h"
#include "de/decimal_to_double.h"
#include "de/input_cursor.h"
#include "de/parse_error.h"

namespace dralix {

static_assert(std::endian::native == std::endian::little, "skip_digits reads words little-endian");

// The first byte from `p` on that is not a decimal digit, or `end`. Long digit runs (floats written
// with 17 significant digits, big integers) go eight bytes at a time.
inline const unsigned char* skip_digits(const unsigned char* p, const unsigned char* end) noexcept {
    while (end - p >= 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        // A byte is in '0'..'9' exactly when its high nibble is 3 and adding 6 keeps it so. Bits
        // are left set in the high nibble of every other byte. The addition can carry, but only
        // out of a byte of 0xFA or more, which is itself flagged, and only upwards: the lowest
        // flagged byte (the word was loaded little-endian) is exactly the first non-digit.
        constexpr uint64_t HIGH_NIBBLES = 0xF0F0F0F0F0F0F0F0u, THREES = 0x3030303030303030u;
        uint64_t not_digit = ((w & HIGH_NIBBLES) ^ THREES) |
                             (((w + 0x0606060606060606u) & HIGH_NIBBLES) ^ THREES);
        if (not_digit != 0) return p + (std::countr_zero(not_digit) >> 3);
        p += 8;
    }
    while (p != end && is_digit(*p)) ++p;
    return p;
}

// The cursor stands on the "-" or first digit. Leaves it on the first byte after the number, or
// where an error is to be reported.
template <Builder B>
[[gnu::always_inline]] inline Step read_number(InputCursor& cursor, B& builder, typename B::Value& out) noexcept {
    const unsigned char* const start = cursor.next;
    const unsigned char* const end = cursor.end();
    const unsigned char* p = start;
    bool integral = true;

    if (*p == '-') {
        ++p;
        if (p == end) goto unexpected_eof;
    }
    // A leading "0" ends the integer part: "01" is 0 followed by a stray byte.
    if (*p++ != '0') {
        if (!is_digit(p[-1])) goto expected_digit;
        p = skip_digits(p, end);
    }
    if (p != end && *p == '.') {
        integral = false;
        ++p;
        if (p == end) goto unexpected_eof;
        if (!is_digit(*p++)) goto expected_digit;
        p = skip_digits(p, end);
    }
    if (p != end && (*p | 0x20) == 'e') {
        integral = false;
        ++p;
        if (p == end) goto unexpected_eof;
        if (*p == '+' || *p == '-') {
            ++p;
            if (p == end) goto unexpected_eof;
        }
        if (!is_digit(*p++)) goto expected_digit;
        p = skip_digits(p, end);
    }
    cursor.seek(p);
    if (integral) return builder.integer(start, static_cast<size_t>(p - start), out);
    {
        double value;
        switch (decimal_to_double(start, static_cast<size_t>(p - start), &value)) {
        case DecimalConversion::Ok: break;
        case DecimalConversion::Overflow: return ParseErrorKind::InvalidNumber;
        case DecimalConversion::NoMemory: return ParseErrorKind::NoMemory;
        }
        return builder.floating(value, out);
    }

unexpected_eof:
    cursor.seek(end);
    return ParseErrorKind::UnexpectedEof;
expected_digit:
    cursor.seek(p);  // the offending byte is consumed
    return ParseErrorKind::ExpectedDecimalDigit;
}

}  // namespace dralix
