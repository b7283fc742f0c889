#pragma once
// The byte scan shared by the string writer and the string reader.
//
// find_string_special(bytes, length) returns p, a multiple of 4 with p <= length, such that no byte
// in bytes[0, p) is '"', '\\' or below 0x20. p is not necessarily the position of a special byte:
// callers examine the bytes from p on one at a time. It reads only bytes[0, length).
//
// The result is fixed exactly, for every input, by this reference walk: test the input in 8-byte
// blocks from the start and stop at the first block holding a special byte (or when fewer than 8
// bytes remain); p is the end of the clean blocks; then, if at least 4 bytes remain at p and none
// of them is special, p advances by 4. Both callers (and the native test) rely on that exact p,
// not only on the guarantees above, so the fast versions below must agree with it byte for byte:
// within the block holding the first special byte at position j, the walk stops at the block
// start and takes the 4-byte step only when j lies in the block's second half, i.e. p = j & ~3.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "simd/instruction_set.h"
#include "simd/words.h"

namespace dralix {

inline bool is_string_special(unsigned char b) noexcept { return b < 0x20 || b == '"' || b == '\\'; }

namespace scan_detail {

// Bit 7 of each byte of the result is set for special bytes of w (bytes in memory order, little
// endian). Bits above the lowest set one may be false positives (a borrow from a special byte
// below runs upwards), but the lowest set bit is always exact and the result is zero exactly when
// w holds no special byte: a borrow only starts at a byte that is itself special.
inline uint64_t special_mask(uint64_t w) noexcept {
    using words::ONES;
    uint64_t below_space = (w - ONES * 0x20) & ~w;  // bytes < 0x20 (0x20 <= 0x80 keeps it exact)
    uint64_t q = w ^ (ONES * '"');
    uint64_t quote = (q - ONES) & ~q;  // bytes equal to '"' became zero
    uint64_t b = w ^ (ONES * '\\');
    uint64_t backslash = (b - ONES) & ~b;
    return (below_space | quote | backslash) & words::HIGHS;
}

inline bool has_special4(uint32_t w) noexcept {
    // The same three byte tests on a 32-bit word; only whether any byte matches is needed.
    constexpr uint32_t ONES4 = 0x01010101U;
    uint32_t below_space = (w - ONES4 * 0x20) & ~w;
    uint32_t q = w ^ (ONES4 * '"');
    uint32_t b = w ^ (ONES4 * '\\');
    return ((below_space | ((q - ONES4) & ~q) | ((b - ONES4) & ~b)) & 0x80808080U) != 0;
}

#if defined(DRALIX_SIMD_BLOCK)
// Flags the special bytes of a block.
inline simd::Block special_bytes(simd::Block v) noexcept {
    return simd::below(v, 0x20) | ((v == simd::splat('"')) | (v == simd::splat('\\')));
}
#endif

}  // namespace scan_detail

inline size_t find_string_special(const unsigned char* bytes, size_t length) noexcept {
    using namespace scan_detail;
    size_t p = 0;
#if defined(DRALIX_SIMD_BLOCK)
    // 16 bytes (two reference blocks) per step.
    for (; length - p >= 16; p += 16) {
        simd::ByteMask special = simd::mask(special_bytes(simd::load(bytes + p)));
        if (special.any()) return (p + special.first()) & ~size_t{3};
    }
#endif
    for (; length - p >= 8; p += 8) {
        uint64_t mask = special_mask(words::load8(bytes + p));
        if (mask != 0) return (p + words::first_byte(mask)) & ~size_t{3};
    }
    if (length - p >= 4 && !has_special4(words::load4(bytes + p))) p += 4;
    return p;
}

}  // namespace dralix
