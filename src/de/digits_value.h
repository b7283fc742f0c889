#pragma once
// The value of decimal digit text, eight digits a step.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace dralix {

// The value of eight decimal digits p[0..8), most significant first: pairs, then groups of four,
// then the whole, each step one multiply-add across lanes that cannot carry into each other
// (a pair is at most 99, a group 9999, the result below 10^8).
inline uint64_t eight_digits(const unsigned char* p) noexcept {
    uint64_t w;
    std::memcpy(&w, p, 8);
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
    w -= 0x3030303030303030u;  // byte i (counting from the low end) holds digit i
    w = (w * 10 + (w >> 8)) & 0x00FF00FF00FF00FFu;  // 16-bit lanes: 10*d0+d1, 10*d2+d3, ...
    w = (w * 100 + (w >> 16)) & 0x0000FFFF0000FFFFu;  // 32-bit lanes: 4-digit groups
    return (w * 10000 + (w >> 32)) & 0xFFFFFFFFu;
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
