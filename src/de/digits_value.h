#pragma once
// The value of decimal digit text, eight digits a step.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "compiler/compiler.h"

namespace dralix {

// 10^n for n <= 19, every power of ten below 2^64.
inline constexpr uint64_t POW10_U64[20] = {1u,
                                           10u,
                                           100u,
                                           1000u,
                                           10000u,
                                           100000u,
                                           1000000u,
                                           10000000u,
                                           100000000u,
                                           1000000000u,
                                           10000000000u,
                                           100000000000u,
                                           1000000000000u,
                                           10000000000000u,
                                           100000000000000u,
                                           1000000000000000u,
                                           10000000000000000u,
                                           100000000000000000u,
                                           1000000000000000000u,
                                           10000000000000000000u};

// The value of the digits in the lowest `n` bytes (1 <= n <= 8) of a word loaded little-endian
// (the first digit in the lowest byte), whatever the bytes above them hold. Subtracting '0' from
// every byte borrows only upwards, into those bytes, and the shift drops them while the n digits
// move to the top; the bytes shifted in read as zero digits, which add nothing. Then pairs, groups
// of four and the whole: each step turns neighbouring lanes a (earlier digits) and b into
// a * 10^k + b, which fits the doubled lane (99, 9999, 99999999), so no step carries between lanes.
inline uint64_t leading_digits_value(uint64_t w, unsigned n) noexcept {
    w = (w - 0x3030303030303030u) << (8 * (8 - n));
    w = (w * 10 + (w >> 8)) & 0x00FF00FF00FF00FFu;
    w = (w * 100 + (w >> 16)) & 0x0000FFFF0000FFFFu;
    return (w * 10000 + (w >> 32)) & 0xFFFFFFFFu;
}

// The value of the eight decimal digits in such a word.
inline uint64_t word_digits_value(uint64_t w) noexcept { return leading_digits_value(w, 8); }

// The value of eight decimal digits p[0..8), most significant first.
inline uint64_t eight_digits(const unsigned char* p) noexcept {
    uint64_t w;
    std::memcpy(&w, p, 8);
    if constexpr (std::endian::native == std::endian::big) w = byte_swap_64(w);
    return word_digits_value(w);
}

// The value of the decimal digits p[0, n), n <= 19 (so below 10^19, which fits in 64 bits).
inline uint64_t digits_value(const unsigned char* p, size_t n) noexcept {
    uint64_t value = 0;
    size_t i = 0;
    for (; n - i >= 8; i += 8) value = value * 100000000 + eight_digits(p + i);
    for (; i < n; ++i) value = value * 10 + (p[i] - '0');
    return value;
}

}  // namespace dralix
