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

namespace dralix {

// The first byte from `p` on that is '"', '\\' or below 0x20, or `end`. ORs into `high` a nonzero
// value when some byte of [p, result) is above 0x7F (and leaves it alone otherwise). Reads only
// [p, end).
inline const unsigned char* scan_string(const unsigned char* p, const unsigned char* end,
                                        uint64_t& high) noexcept {
#if defined(DRALIX_SIMD_SSE2)
    // Unsigned "below 0x20" is max(b, 0x1F) == 0x1F; the high bits are the byte signs.
    const __m128i control_top = _mm_set1_epi8(0x1F);
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    while (end - p >= 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i special = _mm_or_si128(_mm_cmpeq_epi8(_mm_max_epu8(v, control_top), control_top),
                                       _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)));
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(special));
        unsigned signs = static_cast<unsigned>(_mm_movemask_epi8(v));
        if (mask != 0) {
            // Only the bytes before the special one count; `mask & -mask` is its bit alone.
            high |= signs & ((mask & (0u - mask)) - 1);
            return p + std::countr_zero(mask);
        }
        high |= signs;
        p += 16;
    }
    if (p != end) {
        // Fewer than sixteen bytes left (a short top-level string, the last strings of a
        // document): copied in front of quotes, which end the scan at the latest after them.
        alignas(16) unsigned char block[16];
        _mm_store_si128(reinterpret_cast<__m128i*>(block), quote);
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
        __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(block));
        __m128i special = _mm_or_si128(_mm_cmpeq_epi8(_mm_max_epu8(v, control_top), control_top),
                                       _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)));
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(special));
        unsigned signs = static_cast<unsigned>(_mm_movemask_epi8(v));
        high |= signs & ((mask & (0u - mask)) - 1);
        return p + std::countr_zero(mask);
    }
    return p;
#else
    while (end - p >= 8) {
        uint64_t w = scan_detail::load8(p);
        // The lowest flagged byte of special_mask is exact (its higher flags may not be).
        uint64_t mask = scan_detail::special_mask(w);
        if (mask != 0) {
            high |= w & scan_detail::HIGHS & ((mask & (0 - mask)) - 1);
            return p + (std::countr_zero(mask) >> 3);
        }
        high |= w & scan_detail::HIGHS;
        p += 8;
    }
    for (; p != end && !is_string_special(*p); ++p) high |= *p & 0x80u;
    return p;
#endif
}

}  // namespace dralix
