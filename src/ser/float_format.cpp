#include "ser/float_format.h"

#include <cstdint>
#include <cstring>

#include "ser/digit_pairs.h"
#include "ser/eight_digits.h"
#include "ser/float_tables.h"
#include "ser/shortest_decimal.h"

namespace dralix {

namespace {

__extension__ typedef unsigned __int128 u128;

constexpr uint64_t HIDDEN_BIT = uint64_t{1} << 52;
constexpr uint64_t TEN_TO_8 = 100000000u;
constexpr uint64_t TEN_TO_16 = 10000000000000000u;

// The common case (normal double, fraction not zero) with one 64 x 128-bit product: the same
// result as shortest_decimal, or false where the estimate could be off by the table's rounding.
bool fast_decimal(int biased, uint64_t fraction, DecimalFloat& result) noexcept {
    const int e2 = biased - 1075;
    const int h = SHIFT_BY_EXPONENT[biased];
    const int k = floor_log10_pow2(e2);
    assert(h == pow10_shift(e2, k));
    const Pow10Significand& g = pow10_significand(-k);
    const uint64_t m = fraction | HIDDEN_BIT;

    // Upper 128 bits of (m << h) * g: v = m * 2^e2 * 10^-k as integer part s and binary fraction f.
    const u128 low = u128{m << h} * g.low;
    const u128 high = u128{m << h} * g.high + (low >> 64);
    const uint64_t s = static_cast<uint64_t>(high >> 64);
    const uint64_t f = static_cast<uint64_t>(high);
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
    // The interval (width 2w < 10) never holds both 10q and 10(q + 1).
    if (reach > TEN) {
        result = {10 * (q + 1), k};
    } else if (x < w) {
        result = {10 * q, k};
    } else {
        result = {s + (f >> 63), k};
    }
    return true;
}

// The text of S * 10^k (10^15 <= S < 10^17) at p; returns its length (at most 23 bytes).
size_t write_decimal(DecimalFloat d, char* p) noexcept {
    const uint64_t S = d.significand;
    assert(S >= TEN_TO_16 / 10 && S < 10 * TEN_TO_16);
    // The one division: S = upper * 10^8 + lower; upper < 10^9 holds the first digit of a
    // 17-digit S and eight more.
    uint32_t upper = static_cast<uint32_t>(S / TEN_TO_8);
    const uint32_t lower = static_cast<uint32_t>(S - upper * TEN_TO_8);
    char digits[24];
    int count = 16;
    if (S >= TEN_TO_16) {
        const uint32_t first = upper / static_cast<uint32_t>(TEN_TO_8);
        digits[0] = static_cast<char>('0' + first);
        upper -= first * static_cast<uint32_t>(TEN_TO_8);
        count = 17;
    }
    const uint64_t upper_values = eight_digit_values(upper);
    const uint64_t lower_values = eight_digit_values(lower);
    const uint64_t upper_text = upper_values + ASCII_ZEROS, lower_text = lower_values + ASCII_ZEROS;
    std::memcpy(digits + count - 16, &upper_text, 8);
    std::memcpy(digits + count - 8, &lower_text, 8);
    const int zeros = lower_values != 0 ? trailing_zero_digits(lower_values)
                                        : 8 + trailing_zero_digits(upper_values);
    const int n = count - zeros;  // digits kept, 1 ... 17
    const int e10 = d.exponent + count - 1;  // decimal exponent of the first digit

    if (e10 < -5 || e10 > 15) {
        size_t len = 1;
        p[0] = digits[0];
        if (n > 1) {
            p[1] = '.';
            std::memcpy(p + 2, digits + 1, n - 1);
            len = n + 1;
        }
        p[len++] = 'e';
        p[len++] = e10 < 0 ? '-' : '+';
        unsigned magnitude = e10 < 0 ? -e10 : e10;  // at most 324
        if (magnitude >= 100) {
            p[len++] = static_cast<char>('0' + magnitude / 100);
            magnitude %= 100;
            std::memcpy(p + len, &DIGIT_PAIRS[2 * magnitude], 2);
            return len + 2;
        }
        if (magnitude >= 10) {
            std::memcpy(p + len, &DIGIT_PAIRS[2 * magnitude], 2);
            return len + 2;
        }
        p[len] = static_cast<char>('0' + magnitude);
        return len + 1;
    }
    if (e10 >= n - 1) {  // an integer: at most 16 digits
        std::memcpy(p, digits, n);
        const size_t width = e10 + 1;
        std::memset(p + n, '0', width - n);
        std::memcpy(p + width, ".0", 2);
        return width + 2;
    }
    if (e10 < 0) {  // "0.", up to four zeros, the digits
        const size_t lead = 1 - e10;
        std::memcpy(p, "0.0000", lead);
        std::memcpy(p + lead, digits, n);
        return lead + n;
    }
    std::memcpy(p, digits, e10 + 1);
    p[e10 + 1] = '.';
    std::memcpy(p + e10 + 2, digits + e10 + 1, n - e10 - 1);
    return n + 1;
}

}  // namespace

DecimalFloat decimal_of(double x) noexcept {
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    const uint64_t fraction = bits & (HIDDEN_BIT - 1);
    const int biased = static_cast<int>((bits >> 52) & 0x7FF);
    assert(biased != 0x7FF && (biased != 0 || fraction != 0));
    if (biased == 0) {
        // Subnormal: S can be as small as 5 (for 5e-324); widen it to the 17-digit form.
        DecimalFloat d = shortest_decimal(fraction, E2_MIN, true);
        while (d.significand < TEN_TO_16) {
            d.significand *= 10;
            --d.exponent;
        }
        return d;
    }
    if (fraction == 0) return shortest_decimal(HIDDEN_BIT, biased - 1075, false);
    DecimalFloat d;
    if (!fast_decimal(biased, fraction, d)) d = shortest_decimal(fraction | HIDDEN_BIT, biased - 1075, true);
    return d;
}

DecimalFloat full_decimal_of(double x) noexcept {
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    const uint64_t fraction = bits & (HIDDEN_BIT - 1);
    const int biased = static_cast<int>((bits >> 52) & 0x7FF);
    assert(biased != 0 && biased != 0x7FF && fraction != 0);
    return shortest_decimal(fraction | HIDDEN_BIT, biased - 1075, true);
}

bool fast_decimal_of(double x, DecimalFloat& result) noexcept {
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    const uint64_t fraction = bits & (HIDDEN_BIT - 1);
    const int biased = static_cast<int>((bits >> 52) & 0x7FF);
    assert(biased != 0 && biased != 0x7FF && fraction != 0);
    return fast_decimal(biased, fraction, result);
}

size_t format_float(double x, char* out) noexcept {
    // "-1.2345678901234567e-308" is the longest: sign, 17 digits, point, 'e', exponent sign and
    // three exponent digits. Plain forms are shorter: at most sign, "0.0000" and 17 digits.
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    size_t len = 0;
    if (bits >> 63) out[len++] = '-';  // negative zero included
    if ((bits << 1) == 0) {
        std::memcpy(out + len, "0.0", 3);
        return len + 3;
    }
    return len + write_decimal(decimal_of(x), out + len);
}

}  // namespace dralix
