#pragma once
// The number reader: one JSON number at the cursor, scanned once for the grammar and handed to
// the builder as integer text, or converted here to a finite double.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "compiler/compiler.h"
#include "de/builder.h"
#include "de/decimal_to_double.h"
#include "de/digits_value.h"
#include "de/fast_decimal.h"
#include "de/input_cursor.h"
#include "de/parse_error.h"

namespace dralix {

static_assert(std::endian::native == std::endian::little, "read_digits reads words little-endian");

// The first byte from `p` on that is not a decimal digit, or `end`, with `value` advanced over the
// digits (value * 10^k + their value, for k digits), modulo 2^64: exact as long as the number has at
// most 19 digits in all, which the callers check before using it. The value comes from the same
// words as the scan, eight bytes at a time (floats written with 17 significant digits, big
// integers), so the digits are read once for the grammar and the value together.
DRALIX_FORCE_INLINE const unsigned char* read_digits(const unsigned char* p, const unsigned char* end,
                                                    uint64_t& value) noexcept {
    while (end - p >= 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        // A byte is in '0'..'9' exactly when its high nibble is 3 and adding 6 keeps it so. Bits
        // are left set in the high nibble of every other byte. The addition can carry, but only
        // out of a byte of 0xFA or more, which is itself flagged, and only upwards: the lowest
        // flagged byte (the word was loaded little-endian) is exactly the first non-digit.
        constexpr uint64_t HIGH_NIBBLES = 0xF0F0F0F0F0F0F0F0u, THREES = 0x3030303030303030u;
        const uint64_t not_digit = ((w & HIGH_NIBBLES) ^ THREES) |
                                   (((w + 0x0606060606060606u) & HIGH_NIBBLES) ^ THREES);
        if (not_digit != 0) {
            const unsigned run = static_cast<unsigned>(std::countr_zero(not_digit)) >> 3;
            if (run != 0) value = value * POW10_U64[run] + leading_digits_value(w, run);
            return p + run;
        }
        value = value * 100000000 + word_digits_value(w);
        p += 8;
    }
    for (; p != end && is_digit(*p); ++p) value = value * 10 + (*p - '0');
    return p;
}

// The cursor stands on the "-" or first digit. Leaves it on the first byte after the number, or
// where an error is to be reported. The digits' value is gathered with the grammar check: an
// integer of at most 19 digits goes to the builder with its magnitude, and a number with a
// fraction or an exponent of at most 19 digits (leading zeros counted) is exactly w * 10^q, which
// the conversion takes without reading the text again. Longer ones go to the conversion that reads
// the text itself.
template <Builder B>
DRALIX_FORCE_INLINE Step read_number(InputCursor& cursor, B& builder, typename B::Value& out) noexcept {
    const unsigned char* const start = cursor.next;
    const unsigned char* const end = cursor.end();
    const unsigned char* p = start;
    const bool negative = *p == '-';
    const unsigned char* digits;  // the integer part's first digit
    size_t digit_count;
    uint64_t w = 0;
    int64_t exponent = 0;

    if (negative) {
        ++p;
        if (p == end) goto unexpected_eof;
    }
    digits = p;
    // A leading "0" ends the integer part: "01" is 0 followed by a stray byte.
    if (*p != '0') {
        if (!is_digit(*p++)) goto expected_digit;
        w = p[-1] - '0';
        p = read_digits(p, end, w);
    } else {
        ++p;
    }
    digit_count = static_cast<size_t>(p - digits);
    if (p == end || (*p != '.' && (*p | 0x20) != 'e')) {
        cursor.seek(p);
        return builder.integer(start, static_cast<size_t>(p - start), w, out);
    }
    if (*p == '.') {
        ++p;
        if (p == end) goto unexpected_eof;
        if (!is_digit(*p)) {
            ++p;
            goto expected_digit;
        }
        const unsigned char* const fraction = p;
        p = read_digits(p, end, w);
        digit_count += static_cast<size_t>(p - fraction);
        exponent = fraction - p;
    }
    if (p != end && (*p | 0x20) == 'e') {
        ++p;
        if (p == end) goto unexpected_eof;
        const bool below_one = *p == '-';
        if (*p == '+' || *p == '-') {
            ++p;
            if (p == end) goto unexpected_eof;
        }
        if (!is_digit(*p)) {
            ++p;
            goto expected_digit;
        }
        int64_t written = 0;
        for (; p != end && is_digit(*p); ++p) written = std::min(written * 10 + (*p - '0'), EXPONENT_LIMIT);
        exponent += below_one ? -written : written;
    }
    cursor.seek(p);
    {
        double value;
        const FastConversion outcome =
            digit_count <= SIGNIFICAND_DIGITS
                ? convert_decimal(w, exponent, negative, false, &value)
                : fast_decimal_to_double(start, static_cast<size_t>(p - start), &value);
        switch (outcome) {
        case FastConversion::Done: break;
        case FastConversion::Overflow: return ParseErrorKind::InvalidNumber;
        case FastConversion::Undecided:
            switch (decimal_to_double_exactly(start, static_cast<size_t>(p - start), &value)) {
            case DecimalConversion::Ok: break;
            case DecimalConversion::Overflow: return ParseErrorKind::InvalidNumber;
            case DecimalConversion::NoMemory: return ParseErrorKind::NoMemory;
            }
            break;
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
