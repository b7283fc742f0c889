#pragma once
// Shortest round-trip text of a finite double. Pure C++: no interpreter calls.
//
// The common case (a normal double whose one-product estimate is accepted) is inline, so the
// encoder's walk formats a float without a call: the digits stay in registers and reach memory
// as a few fixed-size stores, some of them running past the end of the text into reserved room.
// Everything else (zero, subnormals, powers of two, declined estimates) is one call out of line.
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "compiler/compiler.h"
#include "ser/digit_pairs.h"
#include "ser/eight_digits.h"
#include "ser/float_tables.h"
#include "ser/shortest_decimal.h"

namespace dralix {

// The longest text is "-1.2345678901234567e-308": 24 bytes.
inline constexpr size_t FLOAT_TEXT_MAX = 24;

// The room put_float needs at its destination: the text plus the overhang of its block stores
// (the farthest is a 16-digit block at offset 18: after a sign, the lead digit, fifteen digits and
// the point).
inline constexpr size_t FLOAT_WRITE_ROOM = 40;

// Writes the text of finite x to out (room for FLOAT_TEXT_MAX bytes) and returns its length.
// The digits are the shortest that read back to x; plain notation for decimal exponents -5 to 15,
// exponent notation with a sign and no leading zeros otherwise ("1e-7", "1e+16").
size_t format_float(double x, char* out) noexcept;

// The digits and exponent format_float lays out, for finite non-zero x: S * 10^k with
// 10^16 <= S < 10^17 for subnormals, 10^15 <= S < 10^17 otherwise.
DecimalFloat decimal_of(double x) noexcept;

// For normal x with a non-zero fraction: the one-product estimate (false where it declines) and
// the full search it must agree with.
bool fast_decimal_of(double x, DecimalFloat& result) noexcept;
DecimalFloat full_decimal_of(double x) noexcept;

namespace float_text {

inline constexpr uint64_t FRACTION_MASK = (uint64_t{1} << 52) - 1;
inline constexpr uint64_t TEN_TO_8 = 100000000u;
inline constexpr uint64_t TEN_TO_16 = 10000000000000000u;

// The common case (normal double, fraction not zero) with one 64 x 128-bit product: the same
// result as shortest_decimal, or false where the estimate could be off by the table's rounding.
DRALIX_FORCE_INLINE bool fast_decimal(int biased, uint64_t fraction, DecimalFloat& result) noexcept {
    const int e2 = biased - 1075;
    const int h = SHIFT_BY_EXPONENT[biased];
    const int k = floor_log10_pow2(e2);
    assert(h == pow10_shift(e2, k));
    const Pow10Significand& g = pow10_significand(-k);
    const uint64_t m = fraction | (FRACTION_MASK + 1);

    // Upper 128 bits of (m << h) * g: v = m * 2^e2 * 10^-k as integer part s and binary fraction f.
    const Uint128 low = mul_64x64_128(m << h, g.low);
    const Uint128 high = mul_64x64_128(m << h, g.high) + (low >> 64);
    const uint64_t s = upper_64(high);
    const uint64_t f = lower_64(high);
    constexpr uint64_t HALF = uint64_t{1} << 63;
    if (f == HALF) return false;

    // 4.60 fixed point: x = v - 10q (0 <= x < 10); w = half the gap between neighbouring doubles,
    // 2^(e2 - 1) * 10^-k, which is g.high * 2^(h - 5) on this scale, so 0.5 <= w < 5. With
    // x + w < 15 * 2^60 nothing overflows.
    const uint64_t q = s / 10, r = s - 10 * q;
    const uint64_t x = (r << 60) | (f >> 4);
    const uint64_t w = g.high >> (5 - h);
    constexpr uint64_t TEN = uint64_t{10} << 60;
    assert(w < uint64_t{5} << 60);
    if (x == w) return false;
    const uint64_t reach = x + w;
    if (reach == TEN || reach == TEN - 1) return false;
    // The interval (width 2w < 10) never holds both 10q and 10(q + 1). The last digit becomes
    // 10 (up to 10(q + 1)), 0 (down to 10q) or r rounded to nearest, selected with masks rather
    // than branches: for short decimals, up or down is close to random from one float to the next.
    const uint64_t down = uint64_t{0} - (x < w), up = uint64_t{0} - (reach > TEN);
    const uint64_t last = ((r + (f >> 63)) & ~(down | up)) | (up & 10);
    result = {s - r + last, k};
    return true;
}

inline void store8(char* p, uint64_t word) noexcept { std::memcpy(p, &word, 8); }
// Sixteen bytes in the integer's memory order, low half first on this little-endian machine (the
// native type and the layer's pair of halves alike).
inline void store16(char* p, Uint128 block) noexcept { std::memcpy(p, &block, 16); }

// The text of S * 10^k (10^15 <= S < 10^17) at p, without a sign; returns its length (at most 23
// bytes). Stores reach up to 33 bytes past p whatever the length.
DRALIX_FORCE_INLINE size_t put_decimal(DecimalFloat d, char* p) noexcept {
    uint64_t S = d.significand;
    int e10 = d.exponent + 16;  // decimal exponent of the first digit of a 17-digit S
    assert(S >= TEN_TO_16 / 10 && S < 10 * TEN_TO_16);
    // Seventeen digits always: one lead digit and a block of sixteen, so every layout below has
    // fixed offsets. The trailing zero this may add is dropped with the others.
    if (S < TEN_TO_16) {
        S *= 10;
        --e10;
    }
    // The one division: S = upper * 10^8 + lower with 10^8 <= upper < 10^9.
    uint32_t upper = static_cast<uint32_t>(S / TEN_TO_8);
    const uint32_t lower = static_cast<uint32_t>(S - upper * TEN_TO_8);
    const uint32_t lead = upper / static_cast<uint32_t>(TEN_TO_8);
    upper -= lead * static_cast<uint32_t>(TEN_TO_8);
    const SixteenDigits digits = sixteen_digits(upper, lower);
    const int n = 17 - digits.trailing_zeros;  // digits kept, 1 ... 17
    // The sixteen digits after the lead one, in memory order.
    const Uint128 block = Uint128{digits.second} << 64 | digits.first;
    const char first = static_cast<char>('0' + lead);

    if (static_cast<unsigned>(e10) <= 15) {
        p[0] = first;
        if (e10 >= n - 1) {
            // An integer: the block's digits past the point are zeros already; ".0" ends it.
            store16(p + 1, block);
            std::memcpy(p + 1 + e10, ".0", 2);
            return static_cast<size_t>(e10) + 3;
        }
        // The point goes after block digit e10 - 1: the digits from e10 on are stored again one
        // byte further on, over the first copy.
        store16(p + 1, block);
        store16(p + 2 + e10, block >> (8 * e10));
        p[1 + e10] = '.';
        return static_cast<size_t>(n) + 1;
    }
    if (e10 < 0 && e10 >= -5) {
        // "0.", up to four zeros, the digits: the zeros come from one word the digits overwrite.
        const size_t lead_length = static_cast<size_t>(1 - e10);
        store8(p, 0x3030303030302E30u);  // "0.000000"
        p[lead_length] = first;
        store16(p + lead_length + 1, block);
        return lead_length + static_cast<size_t>(n);
    }
    // Exponent notation: "d.ddd" (or "d"), 'e', the exponent's sign and 1 to 3 digits.
    p[0] = first;
    p[1] = '.';
    store16(p + 2, block);
    const size_t length = n > 1 ? static_cast<size_t>(n) + 1 : 1;
    const unsigned magnitude = static_cast<unsigned>(e10 < 0 ? -e10 : e10);  // at most 324
    const uint64_t head = uint64_t{'e'} | (e10 < 0 ? uint64_t{'-'} : uint64_t{'+'}) << 8;
    uint16_t pair;
    if (magnitude < 10) {
        store8(p + length, head | uint64_t{'0' + magnitude} << 16);
        return length + 3;
    }
    if (magnitude < 100) {
        std::memcpy(&pair, &DIGIT_PAIRS[2 * magnitude], 2);
        store8(p + length, head | uint64_t{pair} << 16);
        return length + 4;
    }
    const unsigned hundreds = magnitude / 100;
    std::memcpy(&pair, &DIGIT_PAIRS[2 * (magnitude - 100 * hundreds)], 2);
    store8(p + length, head | uint64_t{'0' + hundreds} << 16 | uint64_t{pair} << 24);
    return length + 5;
}

// Zero, subnormals, powers of two and declined estimates: the text of x without its sign at p
// (room for FLOAT_WRITE_ROOM - 1 bytes); returns its length.
DRALIX_NEVER_INLINE size_t put_uncommon(uint64_t bits, char* p) noexcept;

}  // namespace float_text

// Writes the text of finite x at p, which has room for FLOAT_WRITE_ROOM bytes (bytes past the
// text may be overwritten); returns the text's length, at most FLOAT_TEXT_MAX.
DRALIX_FORCE_INLINE size_t put_float(double x, char* p) noexcept {
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    const size_t negative = bits >> 63;  // negative zero included
    p[0] = '-';                          // overwritten by the text when positive
    char* body = p + negative;
    const uint64_t fraction = bits & float_text::FRACTION_MASK;
    const int biased = static_cast<int>((bits >> 52) & 0x7FF);
    DecimalFloat d;
    if (biased != 0 && fraction != 0 && float_text::fast_decimal(biased, fraction, d)) [[likely]]
        return negative + float_text::put_decimal(d, body);
    return negative + float_text::put_uncommon(bits, body);
}

}  // namespace dralix
