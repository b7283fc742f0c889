#pragma once
// The last bytes of a text, fewer than a block, copied into a block of their own so that a
// sixteen-byte step can read them without reading past the text.
#include <cstddef>
#include <cstring>

namespace dralix::simd {

// Copies n (1 ... 15) bytes with fixed-size moves, overlapping where n falls between sizes.
inline void copy_tail(unsigned char* to, const unsigned char* from, size_t n) noexcept {
    if (n >= 8) {
        std::memcpy(to, from, 8);
        std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(to, from, 4);
        std::memcpy(to + n - 4, from + n - 4, 4);
    } else {
        to[0] = from[0];
        to[n / 2] = from[n / 2];
        to[n - 1] = from[n - 1];
    }
}

}  // namespace dralix::simd
