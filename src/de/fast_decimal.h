#pragma once
// The pure part of decimal-to-double: reading a JSON number's digits into a 64-bit significand and
// a power of ten, and the two conversions that decide almost every input exactly without the
// interpreter. No allocation, no interpreter call; whatever they cannot decide they say so.
#include <cstddef>
#include <cstdint>

#include "ser/float_tables.h"

namespace dralix {

// A number's text read as w * 10^q. Only the first 19 significant digits are kept (any 19 digits
// fit in 64 bits); the rest only tell whether the value lies strictly above w * 10^q.
struct DecimalParts {
    uint64_t significand;  // w: the first (at most 19) significant digits; 0 when every digit is 0
    int64_t exponent;      // q: the value is w * 10^q exactly, or strictly inside (w, w + 1) * 10^q
    bool negative;
    bool truncated;  // a nonzero digit beyond the first 19 significant ones
};

// Most significant digits a u64 takes whatever they are: 10^19 - 1 < 2^64.
inline constexpr int SIGNIFICAND_DIGITS = 19;

// `text` is a complete JSON number (grammar already checked), sign included. Exponents written
// beyond +-10^17 are saturated there: to matter, a number would need ~10^17 digits to pull them
// back towards the double range, far more bytes than any address space holds.
DecimalParts scan_decimal(const unsigned char* text, size_t length) noexcept;

enum class FastConversion : uint8_t {
    Done,       // *result is the correctly rounded double (subnormal or signed zero included)
    Overflow,   // the value rounds beyond the largest finite double
    Undecided,  // needs the arbitrary-precision conversion
};

// Scans `text` (as scan_decimal) and converts it if the fast paths can decide.
FastConversion fast_decimal_to_double(const unsigned char* text, size_t length, double* result) noexcept;

// The same, storing the scanned parts in *parts when the fast paths cannot decide.
inline FastConversion fast_decimal_to_double(const unsigned char* text, size_t length, DecimalParts* parts,
                                             double* result) noexcept {
    const FastConversion outcome = fast_decimal_to_double(text, length, result);
    if (outcome == FastConversion::Undecided) *parts = scan_decimal(text, length);
    return outcome;
}

// f = floor(q * log2 10), so that 10^q lies in [2^f, 2^(f+1)) and the table entry for 10^q is
// floor(10^q * 2^(127 - f)). 217706 / 2^16 = 3.32192993... stands for log2 10 = 3.32192809...;
// the product's error stays below the distance of q * log2 10 from the nearest integer for every
// q of the table (proven against exact powers of ten by tests/native/test_decimal_to_double.cpp).
// The shift is arithmetic (C++20), so negative products round toward minus infinity.
constexpr int floor_log2_pow10(int q) noexcept { return (q * 217706) >> 16; }

// The bit pattern of the correctly rounded (nearest, ties to even) non-negative double of
// w * 10^q, for w != 0 and q within the table; values beyond the largest finite double give
// a pattern at or above that of infinity. Returns false when the 192-bit product with the table's
// truncated 10^q cannot decide the rounding.
bool round_scaled_product(uint64_t w, int q, uint64_t* bits) noexcept;

}  // namespace dralix
