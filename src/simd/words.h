#pragma once
// The scalar vocabulary, which every build has: eight bytes at a time in a 64-bit word. The scalar
// roads of the scans are written over it, and the block scans finish their last bytes with it.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "compiler/compiler.h"

namespace dralix::words {

inline constexpr uint64_t ONES = 0x0101010101010101ULL;
inline constexpr uint64_t HIGHS = 0x8080808080808080ULL;  // the top bit of each byte

// p[0, 8) with byte i in bits 8i ... 8i + 7 on every machine.
inline uint64_t load8(const unsigned char* p) noexcept {
    uint64_t w;
    std::memcpy(&w, p, 8);
    if constexpr (std::endian::native == std::endian::big) w = byte_swap_64(w);
    return w;
}

// p[0, 4) in the machine's order, for tests that look at every byte alike.
inline uint32_t load4(const unsigned char* p) noexcept {
    uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

// The position of the byte that holds the lowest set bit of a nonzero mask over a word from load8.
inline size_t first_byte(uint64_t mask) noexcept { return static_cast<size_t>(std::countr_zero(mask) >> 3); }

}  // namespace dralix::words
