#pragma once
// The string reader's bulk scan: finds the byte that ends a run of plain string content and notes,
// in the same pass, whether the run holds a byte above 0x7F. Knowing that a string is ASCII spares
// the builder a second pass over it: the Decoder copies it straight into a str, the syntax check
// needs no UTF-8 check at all.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "simd/find_string_special.h"
#include "simd/instruction_set.h"
#include "simd/words.h"

namespace dralix {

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
        // Fewer than sixteen bytes left (a short top-level string, the last strings of a
        // document): copied in front of quotes, which end the scan at the latest after them.
        alignas(16) unsigned char block[16];
        simd::store(block, simd::splat('"'));
        size_t n = static_cast<size_t>(end - p);
        if (n >= 8) {
            std::memcpy(block, p, 8);
            std::memcpy(block + n - 8, end - 8, 8);
        } else if (n >= 4) {
            std::memcpy(block, p, 4);
            std::memcpy(block + n - 4, end - 4, 4);
        } else {
            block[0] = p[0];
            block[n / 2] = p[n / 2];
            block[n - 1] = p[n - 1];
        }
        simd::Block v = simd::load(block);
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

}  // namespace dralix
