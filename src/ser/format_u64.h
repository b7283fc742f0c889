#pragma once
// Decimal digits of an unsigned 64-bit integer, most significant first. Pure C++: no interpreter
// calls. Digits come two at a time from a table of pairs, and the last sixteen of the longest
// values in the lanes of one vector (eight_digits.h); the leading group drops its leading zeros by
// a shift instead of branching on its length, which random magnitudes would mispredict.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "compiler/compiler.h"
#include "ser/digit_pairs.h"
#include "ser/eight_digits.h"

namespace dralix {

// The longest result: 2^64 - 1 has 20 digits. The integer writer passes magnitudes up to 2^63.
// format_u64 writes only inside destination[0, U64_DIGITS_MAX), but bytes after its result may
// have been used as scratch.
inline constexpr size_t U64_DIGITS_MAX = 20;

namespace digits_detail {

inline uint32_t load_pair(uint32_t two_digits) noexcept {
    uint16_t pair;
    std::memcpy(&pair, &DIGIT_PAIRS[2 * two_digits], 2);
    return pair;
}

// y < 10^8 without leading zeros ("0" for zero): stores 4 or 8 bytes at d, returns the digit
// count. Two pairs from DIGIT_PAIRS make a group of four, shifted past its leading zeros when it
// leads. Measured in the encoder's int runs, this beats the lane arithmetic of eight_digit_values
// for these lengths (five-digit ints: about 1.4 times as fast), whose chain of multiplications is
// long; the digit count comes from comparisons, so where the next write goes never waits on it.
DRALIX_FORCE_INLINE size_t put_1to8(char* d, uint32_t y) noexcept {
    if (y < 10000) {
        uint32_t text = load_pair(y / 100) | (load_pair(y % 100) << 16);
        size_t n = 1 + (y >= 10) + (y >= 100) + (y >= 1000);
        text >>= 8 * (4 - n);
        std::memcpy(d, &text, 4);
        return n;
    }
    // Five to eight digits: the leading group of 1 to 4 as above, then four from two pairs.
    const uint32_t high = y / 10000;
    const uint32_t low = y - high * 10000;
    uint32_t head = load_pair(high / 100) | (load_pair(high % 100) << 16);
    const size_t n = 1 + (high >= 10) + (high >= 100) + (high >= 1000);
    head >>= 8 * (4 - n);
    const uint32_t tail = load_pair(low / 100) | (load_pair(low % 100) << 16);
    std::memcpy(d, &head, 4);
    std::memcpy(d + n, &tail, 4);
    return n + 4;
}

// y < 10^8 as exactly 8 digits, from four pairs. Its multiplications are two short chains side by
// side, where the lane arithmetic of eight_digit_values chains five: in the encoder's runs of
// nine-digit ints (ids) this is about 1.05 times as fast.
DRALIX_FORCE_INLINE void put_8(char* d, uint32_t y) noexcept {
    const uint32_t high = y / 10000;
    const uint32_t low = y - high * 10000;
    const uint32_t first = load_pair(high / 100) | (load_pair(high % 100) << 16);
    const uint32_t second = load_pair(low / 100) | (load_pair(low % 100) << 16);
    const uint64_t text = first | (uint64_t{second} << 32);
    std::memcpy(d, &text, 8);
}

// v >= 10^10: eleven to twenty digits, out of line so that the common lengths stay small enough
// to be inlined wherever an int is written.
DRALIX_NEVER_INLINE inline size_t format_long_u64(uint64_t v, char* destination) noexcept {
    constexpr uint64_t E8 = 100000000ULL;
    constexpr uint64_t E16 = E8 * E8;
    if (v < E16) {
        size_t n = put_1to8(destination, static_cast<uint32_t>(v / E8));
        put_8(destination + n, static_cast<uint32_t>(v % E8));
        return n + 8;
    }
    // v / 10^16 < 1845: at most 4 leading digits, so the 16 stored after them stay inside the room.
    // The last sixteen are made as two groups of eight at once, in the lanes of one vector.
    size_t n = put_1to8(destination, static_cast<uint32_t>(v / E16));
    const uint64_t low = v % E16;
    const SixteenDigits text = sixteen_digits(static_cast<uint32_t>(low / E8), static_cast<uint32_t>(low % E8));
    std::memcpy(destination + n, &text.first, 8);
    std::memcpy(destination + n + 8, &text.second, 8);
    return n + 16;
}

}  // namespace digits_detail

// Writes the digits of v to `destination` (room for U64_DIGITS_MAX bytes) and returns how many;
// "0" for zero. It and the helpers above are inlined by force: the encoder's walk is one large
// function, in which the compiler's growth limits would otherwise leave them as calls, one per
// int written.
DRALIX_FORCE_INLINE size_t format_u64(uint64_t v, char* destination) noexcept {
    using namespace digits_detail;
    constexpr uint64_t E8 = 100000000ULL;
    if (v < E8) return put_1to8(destination, static_cast<uint32_t>(v));
    if (v >= 100 * E8) return format_long_u64(v, destination);
    // Nine or ten digits (ids, timestamps in seconds): one or two leading digits from a pair.
    // The division is by a constant, which compiles to a multiplication.
    const uint32_t high = static_cast<uint32_t>(v / E8);
    uint32_t pair = load_pair(high);
    const size_t n = 1 + (v >= 10 * E8);
    pair >>= 8 * (2 - n);
    std::memcpy(destination, &pair, 2);
    put_8(destination + n, static_cast<uint32_t>(v - uint64_t{high} * E8));
    return n + 8;
}

}  // namespace dralix
