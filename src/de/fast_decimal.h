#pragma once
// The pure part of decimal-to-double: reading a JSON number's digits into a 64-bit significand and
// a power of ten, and the two conversions that decide almost every input exactly without the
// interpreter. No allocation, no interpreter call; whatever they cannot decide they say so.
#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "compiler/compiler.h"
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

// From here up every w * 10^q of the table is a normal double: w >= 1 gives at least 10^-307,
// above 2^-1022. Further down the product still decides values that are normal, but not
// subnormal ones, whose rounding position moves with the exponent.
inline constexpr int NORMAL_PRODUCT_MIN_EXPONENT = -307;

// Saturation point of a written exponent (see scan_decimal); 10 * LIMIT + 9 still fits in 64 bits.
inline constexpr int64_t EXPONENT_LIMIT = 100000000000000000;  // 10^17

// `text` is a complete JSON number (grammar already checked), sign included. Exponents written
// beyond +-10^17 are saturated there: to matter, a number would need ~10^17 digits to pull them
// back towards the double range, far more bytes than any address space holds.
DecimalParts scan_decimal(const unsigned char* text, size_t length) noexcept;

enum class FastConversion : uint8_t {
    Done,       // *result is the correctly rounded double (subnormal or signed zero included)
    Overflow,   // the value rounds beyond the largest finite double
    Undecided,  // needs the arbitrary-precision conversion
};

// Every power of ten a double holds exactly: 10^22 = 2^22 * 5^22 and 5^22 < 2^53; 5^23 is not.
inline constexpr double EXACT_POW10[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                           1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                           1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The exact path relies on each double operation rounding once, to nearest: no wider
// intermediate format (x87) may hold the quotient or product.
static_assert(FLT_EVAL_METHOD == 0, "double arithmetic must round to double at every operation");

// f = floor(q * log2 10), so that 10^q lies in [2^f, 2^(f+1)) and the table entry for 10^q is
// floor(10^q * 2^(127 - f)). 217706 / 2^16 = 3.32192993... stands for log2 10 = 3.32192809...;
// the product's error stays below the distance of q * log2 10 from the nearest integer for every
// q of the table (proven against exact powers of ten by tests/native/test_decimal_to_double.cpp).
// The shift is arithmetic (C++20), so negative products round toward minus infinity.
constexpr int floor_log2_pow10(int q) noexcept { return (q * 217706) >> 16; }

// The bit pattern of the correctly rounded (nearest, ties to even) non-negative double of
// w * 10^q, for w != 0 and q within the table; values beyond the largest finite double give
// a pattern at or above that of infinity. Returns false when the 192-bit product with the table's
// truncated 10^q cannot decide the rounding, and for values that may be subnormal.
bool round_scaled_product(uint64_t w, int q, uint64_t* bits) noexcept;

// Most of round_scaled_product's work, cheap enough to inline: the rounding decided from the
// product with the upper half of the table entry alone. For w != 0 and q within the table from
// NORMAL_PRODUCT_MIN_EXPONENT on, outside its exact entries (those can tie; see
// round_scaled_product for the whole argument).
// The full product is H * 2^64 + L with H = upper + (lower >> 64) and lower >> 64 < 2^64: a carry
// from it reaches bit 73 of `upper` (the lowest round bit) only through bits 64 ... 72 all set.
// Otherwise the significand, the round bit and the scale are those of `upper`, the bits below the
// round bit are not all ones (so nothing is undecided), and an inexact entry never ties: the
// round bit alone decides. That leaves about 1 product in 512 to the full product.
DRALIX_FORCE_INLINE bool round_upper_product(uint64_t w, int q, uint64_t* bits) noexcept {
    const int l = leading_zeros_64(w);
    const uint64_t high = upper_64(mul_64x64_128(w << l, pow10_significand(q).high));
    if ((high & 0x1FF) == 0x1FF) return false;
    const int u = static_cast<int>(high >> 63);  // bit 127 of the product: the scale's extra bit
    *bits = (static_cast<uint64_t>(1085 + u + floor_log2_pow10(q) - l) << 52) + (high >> (10 + u)) +
            ((high >> (9 + u)) & 1);
    return true;
}

// The conversion past the exact path: w * 10^q, or a value strictly inside (w, w + 1) * 10^q when
// `truncated`. Out of line, so that the exact path, which decides most short numbers, needs few
// registers wherever it is inlined.
DRALIX_NEVER_INLINE FastConversion convert_by_product(uint64_t w, int64_t q, bool negative, bool truncated,
                                                      double* result) noexcept;

// The conversion of parts as DecimalParts holds them, whoever read them: the number reader reads
// texts of at most 19 digits itself, together with their grammar.
DRALIX_FORCE_INLINE FastConversion convert_decimal(uint64_t w, int64_t q, bool negative, bool truncated,
                                                  double* result) noexcept {
    constexpr uint64_t TWO_POW_53 = uint64_t{1} << 53;
    if (w == 0) {  // every digit zero (a truncated tail needs 19 kept digits, the first nonzero)
        *result = negative ? -0.0 : 0.0;
        return FastConversion::Done;
    }
    // Long texts padded with zeros ("145213.50000000000"): without the zeros they often fit the
    // exact path below. They matter more than their share, because an exactly representable value
    // times a rounded-down 10^q (q < 0) always lands just below a boundary, where the product
    // cannot decide.
    if (w > TWO_POW_53 && !truncated) {
        while (w % 10 == 0) {
            w /= 10;
            ++q;
        }
    }
    // Both operands exact as doubles: one correctly rounded operation gives the answer.
    if (!truncated && w <= TWO_POW_53 && q >= -22 && q <= 22) {
        double value = static_cast<double>(w);
        value = q < 0 ? value / EXACT_POW10[-q] : value * EXACT_POW10[q];
        *result = negative ? -value : value;
        return FastConversion::Done;
    }
    // The common case of the rest inline: a finite normal result, not at a rounding boundary.
    uint64_t bits;
    if (!truncated && ((q >= NORMAL_PRODUCT_MIN_EXPONENT && q < POW10_EXACT_MIN_EXPONENT) ||
                       (q > POW10_EXACT_MAX_EXPONENT && q < 309)) &&
        round_upper_product(w, static_cast<int>(q), &bits) && bits < 0x7FF0000000000000u) [[likely]] {
        bits |= static_cast<uint64_t>(negative) << 63;
        std::memcpy(result, &bits, sizeof bits);
        return FastConversion::Done;
    }
    return convert_by_product(w, q, negative, truncated, result);
}

// Scans `text` (as scan_decimal) and converts it if the fast paths can decide.
FastConversion fast_decimal_to_double(const unsigned char* text, size_t length, double* result) noexcept;

// The same, storing the scanned parts in *parts when the fast paths cannot decide.
inline FastConversion fast_decimal_to_double(const unsigned char* text, size_t length, DecimalParts* parts,
                                             double* result) noexcept {
    const FastConversion outcome = fast_decimal_to_double(text, length, result);
    if (outcome == FastConversion::Undecided) *parts = scan_decimal(text, length);
    return outcome;
}

}  // namespace dralix
