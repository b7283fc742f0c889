#pragma once
// Eight decimal digits at once, without division: the lanes of one 64-bit word are split from two
// groups of four, to four pairs, to eight single digits.
#include <bit>
#include <cassert>
#include <cstdint>
#include "compiler/compiler.h"
#include "simd/instruction_set.h"

namespace dralix {

// The digit words are stored with one unaligned copy in memory order.
static_assert(std::endian::native == std::endian::little);

// y / 10^4 for y < 10^8: 109951163 = ceil(2^40 / 10^4); the excess y * 0.22 / 2^40 stays below
// 1 / 10^4, so the floor never moves, and y * 109951163 < 2^64.
inline uint32_t divide_by_10000(uint32_t y) noexcept {
    assert(y < 100000000);
    return static_cast<uint32_t>((uint64_t{y} * 109951163u) >> 40);
}

// The digits of y < 10^8, most significant first, as byte values 0 ... 9 in memory order (the
// word read as little-endian: byte i is the i-th digit from the left, leading zeros kept).
inline uint64_t eight_digit_values(uint32_t y) noexcept {
    const uint32_t high = divide_by_10000(y);
    // Two 32-bit lanes of 0 ... 9999, the higher group in the upper lane.
    const uint64_t quads = (uint64_t{high} << 32) | (y - high * 10000u);
    // lane / 100 as (lane * 5243) >> 19, exact for lane < 10^4; lane * 5243 < 2^26 stays in its
    // lane, and the upper lane's discarded fraction lands on bits 13 ... 31, clear of the mask.
    const uint64_t hundreds = ((quads * 5243u) >> 19) & 0x0000007F0000007Fu;
    // Four 16-bit lanes of 0 ... 99.
    const uint64_t pairs = (hundreds << 16) | (quads - hundreds * 100u);
    // lane / 10 as (lane * 103) >> 10, exact for lane < 100; lane * 103 < 2^14 stays in its lane.
    const uint64_t tens = ((pairs * 103u) >> 10) & 0x000F000F000F000Fu;
    // Eight bytes, the most significant digit in the top byte; reversed into memory order.
    const uint64_t digits = (tens << 8) | (pairs - tens * 10u);
    return byte_swap_64(digits);
}

// Number of trailing zero digits of a word from eight_digit_values (in memory order the last
// digit is the top byte); 8 for zero.
inline int trailing_zero_digits(uint64_t values) noexcept {
    return values == 0 ? 8 : leading_zeros_64(values) / 8;
}

inline constexpr uint64_t ASCII_ZEROS = 0x3030303030303030u;

// Sixteen digits: the ASCII text of upper * 10^8 + lower (both below 10^8) in memory order, and
// the number of its trailing zero digits (16 for zero).
struct SixteenDigits {
    uint64_t first;   // the digits of upper
    uint64_t second;  // the digits of lower
    int trailing_zeros;
};

#if defined(DRALIX_SIMD_BLOCK)
// The same splits as eight_digit_values, both words at once in one block, in text order. Forced
// inline: the float writer's hot path calls it, and counted as calls to the vocabulary it looked
// too big to GCC's inliner, which then kept it out of line in the encoder's loop.
DRALIX_FORCE_INLINE SixteenDigits sixteen_digits(uint32_t upper, uint32_t lower) noexcept {
    assert(upper < 100000000 && lower < 100000000);
    const simd::Block digits = simd::sixteen_digit_values(upper, lower);
    // The trailing zero digits are the zero bytes at the top of the block.
    const simd::ByteMask zeros = simd::mask(digits == simd::splat(0));
    const simd::Block text = digits | simd::splat('0');
    return {simd::lower_half(text), simd::upper_half(text), zeros.top_run()};
}
#else
inline SixteenDigits sixteen_digits(uint32_t upper, uint32_t lower) noexcept {
    const uint64_t upper_values = eight_digit_values(upper);
    const uint64_t lower_values = eight_digit_values(lower);
    const int zeros = lower_values != 0 ? trailing_zero_digits(lower_values) : 8 + trailing_zero_digits(upper_values);
    return {upper_values | ASCII_ZEROS, lower_values | ASCII_ZEROS, zeros};
}
#endif

}  // namespace dralix
