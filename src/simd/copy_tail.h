#pragma once
// Short copies of a length known only at run time, in fixed-size moves: the last bytes of a text,
// fewer than a block, copied into a block of their own so that a sixteen-byte step can read them
// without reading past the text, and the characters a step near the end of a str staged. A loop
// of a byte or unit at a time would leave it at a different count nearly every time, an exit the
// processor mispredicts once per str.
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

// Copies n (0 ... 64) bytes, as copy_tail does.
inline void copy_short(void* to_, const void* from_, size_t n) noexcept {
    unsigned char* to = static_cast<unsigned char*>(to_);
    const unsigned char* from = static_cast<const unsigned char*>(from_);
    if (n >= 16) {
        if (n >= 32) {
            std::memcpy(to, from, 32);
            std::memcpy(to + n - 32, from + n - 32, 32);
        } else {
            std::memcpy(to, from, 16);
            std::memcpy(to + n - 16, from + n - 16, 16);
        }
    } else if (n != 0) {
        copy_tail(to, from, n);
    }
}

}  // namespace dralix::simd
