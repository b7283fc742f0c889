#pragma once
// The shortest decimal that reads back to a given double, as an integer significand and a power of
// ten. Pure C++: no interpreter calls, no allocation.
#include <cassert>
#include <cstdint>

namespace dralix {

// Binary exponents of finite doubles (value = m * 2^e2, m < 2^53): subnormals have e2 = -1074, the
// largest normal binade e2 = 971. Every fast formula below is proven exact over this range by
// tests/native/test_float_constants.cpp.
inline constexpr int E2_MIN = -1074;
inline constexpr int E2_MAX = 971;

struct DecimalFloat {
    uint64_t significand;  // S: value ~ S * 10^exponent
    int exponent;          // k
};

// floor(e2 * log10 2), with 315653 / 2^20 standing for log10 2 (it is 0.30102920..., log10 2 is
// 0.30102999...); exact over E2_MIN ... E2_MAX. The shift is arithmetic (C++20), so negative
// products round toward minus infinity.
constexpr int floor_log10_pow2(int e2) noexcept {
    assert(e2 >= E2_MIN && e2 <= E2_MAX);
    return (e2 * 315653) >> 20;
}

// floor(e2 * log10 2 - log10(4/3)): the decimal position for a power of two, whose lower neighbour
// is twice as near as its upper one. 131072 / 2^20 = 0.125 stands for log10(4/3) = 0.12493...;
// exact over E2_MIN ... E2_MAX.
constexpr int floor_log10_three_quarters_pow2(int e2) noexcept {
    assert(e2 >= E2_MIN && e2 <= E2_MAX);
    return (e2 * 315653 - 131072) >> 20;
}

// h = e2 + floor(-k * log2 10) + 1 (1 ... 4) for the decimal position k of e2 (either formula above).
// 3976597 = 2^22 - round(log2 10 * 2^16): the product is 64k + floor(-k * log2 10) scaled by 2^16,
// reduced mod 2^32; taking it mod 64 after adding e2 + 1 leaves exactly h.
constexpr int pow10_shift(int e2, int k) noexcept {
    assert(e2 >= E2_MIN && e2 <= E2_MAX);
    assert(k >= floor_log10_three_quarters_pow2(e2) && k <= floor_log10_pow2(e2));
    const uint32_t scaled = static_cast<uint32_t>(k) * 3976597u;
    const int h = static_cast<int>((static_cast<uint32_t>(e2) + (scaled >> 16) + 1u) & 63u);
    assert(h >= 1 && h <= 4);
    return h;
}

// The full conversion of m * 2^e2 (see float_format.h for how a double maps to m, e2 and regular):
// among the decimals S * 10^k that read back to the same double, one with the fewest digits, the
// nearest to the exact value among those, and the even one on an exact tie. regular is false only
// for normal powers of two. For normal doubles 10^15 <= S < 10^17 (shorter forms carry trailing
// zeros); for subnormals S may be smaller.
DecimalFloat shortest_decimal(uint64_t m, int e2, bool regular) noexcept;

// Sign (-1, 0, 1) of c * 2^e2 * 10^-k - t, decided with exact multi-word integers. Slow; the
// search uses it only when its 128-bit estimate cannot tell.
int compare_scaled_exact(uint64_t c, int e2, int k, uint64_t t) noexcept;

}  // namespace dralix
