#pragma once
// Decimal digits of an unsigned 64-bit integer, most significant first, two at a time from
// DIGIT_PAIRS. Pure C++: no interpreter calls.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ser/digit_pairs.h"

namespace dralix {

// The longest result: 2^64 - 1 has 20 digits. The integer writer passes magnitudes up to 2^63.
inline constexpr size_t U64_DIGITS_MAX = 20;

namespace digits_detail {

inline char* put_pair(char* d, uint32_t two_digits) noexcept {
    std::memcpy(d, &DIGIT_PAIRS[2 * two_digits], 2);
    return d + 2;
}

// v < 10 000, without leading zeros. One or three digits: the first as a single character.
inline char* put_1to4(char* d, uint32_t v) noexcept {
    if (v < 10) {
        *d = static_cast<char>('0' + v);
        return d + 1;
    }
    if (v < 100) return put_pair(d, v);
    if (v < 1000) {
        *d = static_cast<char>('0' + v / 100);
        return put_pair(d + 1, v % 100);
    }
    return put_pair(put_pair(d, v / 100), v % 100);
}

// v < 10 000 as exactly 4 digits.
inline char* put_4(char* d, uint32_t v) noexcept { return put_pair(put_pair(d, v / 100), v % 100); }

// v < 10^8, without leading zeros.
inline char* put_1to8(char* d, uint32_t v) noexcept {
    if (v < 10000) return put_1to4(d, v);
    return put_4(put_1to4(d, v / 10000), v % 10000);
}

// v < 10^8 as exactly 8 digits.
inline char* put_8(char* d, uint32_t v) noexcept { return put_4(put_4(d, v / 10000), v % 10000); }

}  // namespace digits_detail

// Writes the digits of v to `destination` (room for U64_DIGITS_MAX bytes) and returns how many;
// "0" for zero.
inline size_t format_u64(uint64_t v, char* destination) noexcept {
    using namespace digits_detail;
    constexpr uint64_t E8 = 100000000ULL;
    constexpr uint64_t E16 = E8 * E8;
    char* d = destination;
    if (v < E8) {
        d = put_1to8(d, static_cast<uint32_t>(v));
    } else if (v < E16) {
        d = put_1to8(d, static_cast<uint32_t>(v / E8));
        d = put_8(d, static_cast<uint32_t>(v % E8));
    } else {
        // v / 10^16 < 1845, so the leading group fits the 1-to-4-digit writer.
        d = put_1to4(d, static_cast<uint32_t>(v / E16));
        uint64_t low = v % E16;
        d = put_8(d, static_cast<uint32_t>(low / E8));
        d = put_8(d, static_cast<uint32_t>(low % E8));
    }
    return static_cast<size_t>(d - destination);
}

}  // namespace dralix
