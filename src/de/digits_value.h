#pragma once
// The value of decimal digit text, eight digits a step.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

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

// The value of the eight decimal digits in a word loaded little-endian (the first digit in the
// lowest byte): pairs, then groups of four, then the whole, each step one multiply-add across lanes
// that cannot carry into each other (a pair is at most 99, a group 9999, the result below 10^8).
inline uint64_t word_digits_value(uint64_t w) noexcept {
    w -= 0x3030303030303030u;  // byte i (counting from the low end) holds digit i
    w = (w * 10 + (w >> 8)) & 0x00FF00FF00FF00FFu;  // 16-bit lanes: 10*d0+d1, 10*d2+d3, ...
    w = (w * 100 + (w >> 16)) & 0x0000FFFF0000FFFFu;  // 32-bit lanes: 4-digit groups
    return (w * 10000 + (w >> 32)) & 0xFFFFFFFFu;
}

// The value of the digits in the lowest `n` bytes (1 <= n <= 7) of such a word, whatever the
// bytes above them hold. Subtracting '0' borrows only upwards, into those bytes, and the shift
// drops them while the n digits move to the top; the bytes shifted in read as zero digits, which
// add nothing.
inline uint64_t leading_digits_value(uint64_t w, unsigned n) noexcept {
    w = (w - 0x3030303030303030u) << (8 * (8 - n));
    w = (w * 10 + (w >> 8)) & 0x00FF00FF00FF00FFu;
    w = (w * 100 + (w >> 16)) & 0x0000FFFF0000FFFFu;
    return (w * 10000 + (w >> 32)) & 0xFFFFFFFFu;
}

// The value of eight decimal digits p[0..8), most significant first.
inline uint64_t eight_digits(const unsigned char* p) noexcept {
    uint64_t w;
    std::memcpy(&w, p, 8);
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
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
