#pragma once
// The string reader's bulk scan: finds the byte that ends a run of plain string content and notes,
// in the same pass, whether the run holds a byte above 0x7F. Knowing that a string is ASCII spares
// the builder a second pass over it: the Decoder copies it straight into a str, the syntax check
// needs no UTF-8 check at all.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "simd/copy_tail.h"
#include "simd/find_string_special.h"
#include "simd/instruction_set.h"
#include "simd/words.h"

namespace dralix {

#if defined(DRALIX_SIMD_BLOCK)
namespace scan_detail {
// The 1 ... 15 bytes [p, end) (a short top-level string, the last strings of a document) copied
// in front of quotes, which end a scan at the latest after them.
inline simd::Block padded_tail(const unsigned char* p, const unsigned char* end) noexcept {
    alignas(16) unsigned char block[16];
    simd::store(block, simd::splat('"'));
    simd::copy_tail(block, p, static_cast<size_t>(end - p));
    return simd::load(block);
}
}  // namespace scan_detail
#endif

// The first byte from `p` on that is '"', '\\' or below 0x20, or `end`. ORs into `high` a nonzero
// value when some byte of [p, result) is above 0x7F (and leaves it alone otherwise). Reads only
// [p, end).
inline const unsigned char* scan_string(const unsigned char* p, const unsigned char* end,
                                        uint64_t& high) noexcept {
#if defined(DRALIX_SIMD_BLOCK)
    while (end - p >= 16) {
        simd::Block v = simd::load(p);
        simd::ByteMask special = simd::mask(scan_detail::special_bytes(v));
        simd::ByteMask signs = simd::high_bytes(v);
        if (special.any()) {
            // Only the bytes before the special one count.
            high |= signs.before(special).bits;
            return p + special.first();
        }
        high |= signs.bits;
        p += 16;
    }
    if (p != end) {
        simd::Block v = scan_detail::padded_tail(p, end);
        simd::ByteMask special = simd::mask(scan_detail::special_bytes(v));
        high |= simd::high_bytes(v).before(special).bits;
        return p + special.first();
    }
    return p;
#else
    while (end - p >= 8) {
        uint64_t w = words::load8(p);
        // The lowest flagged byte of special_mask is exact (its higher flags may not be).
        uint64_t mask = scan_detail::special_mask(w);
        if (mask != 0) {
            high |= w & words::HIGHS & ((mask & (0 - mask)) - 1);
            return p + words::first_byte(mask);
        }
        high |= w & words::HIGHS;
        p += 8;
    }
    for (; p != end && !is_string_special(*p); ++p) high |= *p & 0x80u;
    return p;
#endif
}

// The bytes above 0x7F of a string's content, for sizing its str without another pass over it:
// how many are continuation bytes (0x80 ... 0xBF, the bytes that start no code point), how many
// there are, and the greatest.
struct TextShape {
    size_t continuations = 0;
    size_t highs = 0;
    unsigned greatest = 0;
    bool known = false;  // false: not counted (the portable build), the reader measures
};

#if defined(DRALIX_SIMD_BLOCK)
namespace scan_detail {
// Loaded at KEEP_FIRST + 16 - n (n = 0 ... 16): flags on the first n bytes of a block.
alignas(16) inline constexpr unsigned char KEEP_FIRST[32] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// Counts the bytes of `v` into the shape's tallies.
struct ShapeTally {
    simd::Block most = simd::splat(0);
    simd::ByteCounter continuations;
    simd::ByteCounter highs;
    void add(simd::Block v) noexcept {
        most = simd::max(most, v);
        // Signed, the continuation bytes are those below -64 (0xC0), the high ones those below 0.
        continuations.add(simd::below_signed(v, -64));
        highs.add(simd::below_signed(v, 0));
    }
    void finish(TextShape& shape) const noexcept {
        shape.continuations = continuations.total();
        shape.highs = highs.total();
        shape.greatest = simd::max_byte(most);
        shape.known = true;
    }
};
}  // namespace scan_detail
#endif

// As scan_string; when some byte of [p, result) is above 0x7F and the run is sixteen bytes or
// more, the shape of the run is counted into `shape` in the same pass, from the first block that
// holds such a byte on (the blocks before it are ASCII and add nothing).
inline const unsigned char* scan_string_measured(const unsigned char* p, const unsigned char* end, uint64_t& high,
                                                 TextShape& shape) noexcept {
#if defined(DRALIX_SIMD_BLOCK)
    using namespace scan_detail;
    while (end - p >= 16) {
        simd::Block v = simd::load(p);
        simd::ByteMask special = simd::mask(special_bytes(v));
        simd::ByteMask signs = simd::high_bytes(v);
        if (special.any()) {
            simd::ByteMask before = signs.before(special);
            if (before.any()) {
                high |= before.bits;
                ShapeTally tally;
                tally.add(v & simd::load(KEEP_FIRST + 16 - special.first()));
                tally.finish(shape);
            }
            return p + special.first();
        }
        if (signs.any()) break;
        p += 16;
    }
    if (end - p < 16) {
        // Fewer than sixteen bytes left, all before them ASCII: a short string, which the reader
        // measures if it is not ASCII.
        return scan_string(p, end, high);
    }
    // From the first block with a byte above 0x7F on, every block is counted.
    ShapeTally tally;
    do {
        simd::Block v = simd::load(p);
        simd::ByteMask special = simd::mask(special_bytes(v));
        simd::ByteMask signs = simd::high_bytes(v);
        if (special.any()) {
            high |= signs.before(special).bits;
            tally.add(v & simd::load(KEEP_FIRST + 16 - special.first()));
            tally.finish(shape);
            return p + special.first();
        }
        high |= signs.bits;
        tally.add(v);
        p += 16;
    } while (end - p >= 16);
    const unsigned char* q = scan_string(p, end, high);
    // The last bytes, fewer than sixteen, counted in the block that ends where the run does: only
    // its last q - p bytes are new (KEEP_FIRST + n flags the first 16 - n, counted already).
    if (q != p) {
        size_t n = static_cast<size_t>(q - p);
        tally.add(simd::and_not(simd::load(q - 16), simd::load(KEEP_FIRST + n)));
    }
    tally.finish(shape);
    return q;
#else
    (void)shape;
    return scan_string(p, end, high);
#endif
}

}  // namespace dralix
