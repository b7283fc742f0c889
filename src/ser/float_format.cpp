/*
 * Splits a finite double into fraction and biased exponent, dropping the sign, and finds its
 * shortest digits by the one-product estimate or, where that declines, the full search. The inline
 * put_float comes here only for values its fast path cannot finish, and put_decimal lays out the
 * result. Callers must keep infinities and NaN out.
 */
#include "ser/float_format.h"

#include <cstdint>
#include <cstring>

#include "ser/shortest_decimal.h"

namespace dralix {

namespace {

constexpr uint64_t HIDDEN_BIT = uint64_t{1} << 52;

struct FloatFields {
    uint64_t fraction;
    int biased;
};

FloatFields fields_of(double x) noexcept {
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return {bits & (HIDDEN_BIT - 1), static_cast<int>((bits >> 52) & 0x7FF)};
}

}  // namespace

DecimalFloat decimal_of(double x) noexcept {
    const auto [fraction, biased] = fields_of(x);
    assert(biased != 0x7FF && (biased != 0 || fraction != 0));
    if (biased == 0) {
        // Subnormal: S can be as small as 5 (for 5e-324); widen it to the 17-digit form.
        DecimalFloat d = shortest_decimal(fraction, E2_MIN, true);
        // For 5e-324, S = 5 and k = -324 become 5 * 10^16 and -340; put_decimal needs S >= 10^15.
        while (d.significand < float_text::TEN_TO_16) {
            d.significand *= 10;
            --d.exponent;
        }
        return d;
    }
    // 1075 is the bias 1023 plus 52 fraction bits: 1.0 is 2^52 * 2^-52.
    if (fraction == 0) return shortest_decimal(HIDDEN_BIT, biased - 1075, false);
    DecimalFloat d;
    if (!float_text::fast_decimal(biased, fraction, d)) d = shortest_decimal(fraction | HIDDEN_BIT, biased - 1075, true);
    return d;
}

DecimalFloat full_decimal_of(double x) noexcept {
    const auto [fraction, biased] = fields_of(x);
    assert(biased != 0 && biased != 0x7FF && fraction != 0);
    return shortest_decimal(fraction | HIDDEN_BIT, biased - 1075, true);
}

bool fast_decimal_of(double x, DecimalFloat& result) noexcept {
    const auto [fraction, biased] = fields_of(x);
    assert(biased != 0 && biased != 0x7FF && fraction != 0);
    return float_text::fast_decimal(biased, fraction, result);
}

size_t float_text::put_uncommon(uint64_t bits, char* p) noexcept {
    // The shift drops the sign bit, so -0.0 matches too; put_float has already written its minus.
    if ((bits << 1) == 0) {
        std::memcpy(p, "0.0", 3);
        return 3;
    }
    double x;
    std::memcpy(&x, &bits, sizeof x);
    return put_decimal(decimal_of(x), p);
}

size_t format_float(double x, char* out) noexcept {
    // put_float's block stores overhang the text; callers of this one give the text's room only.
    char text[FLOAT_WRITE_ROOM] = {};
    const size_t length = put_float(x, text);
    // Copies 24 bytes whatever the length, so out needs that room even for "0.0".
    std::memcpy(out, text, FLOAT_TEXT_MAX);
    return length;
}

}  // namespace dralix
