#pragma once
// Copy and scan in one pass, for the string writer: copies the leading bytes of a UTF-8 run that
// need no escaping inside a JSON string and reports how many there are.
//
// copy_clean(source, n, destination) returns c, the exact position of the first '"', '\\' or
// byte below 0x20 in source[0, n) (n when there is none), and leaves source[0, c) copied to
// destination[0, c). It reads only source[0, n) and writes only destination[0, n): bytes of
// destination from c on may have been overwritten with copies of the input and are the caller's
// to overwrite. The two ranges must not overlap.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "simd/find_string_special.h"
#include "simd/instruction_set.h"

namespace dralix {

namespace scan_detail {

// Exact position of the first special byte of an 8-byte word whose mask is non-zero.
inline size_t first_special(uint64_t mask) noexcept { return static_cast<size_t>(std::countr_zero(mask) >> 3); }

inline uint64_t special_mask4(uint32_t w) noexcept {
    // The 8-byte mask on a zero-extended 4-byte word: the four zero bytes above would count as
    // control bytes, so they are masked away; below them the lowest set bit stays exact.
    return special_mask(w) & 0x80808080U;
}

}  // namespace scan_detail

inline size_t copy_clean(const unsigned char* source, size_t n, char* destination) noexcept {
    using namespace scan_detail;
    size_t i = 0;
#if defined(DRALIX_SIMD_SSE2)
    if (n >= 16) {
        const __m128i control_top = _mm_set1_epi8(0x1F);
        const __m128i quote = _mm_set1_epi8('"');
        const __m128i backslash = _mm_set1_epi8('\\');
        auto step = [&](size_t at) -> unsigned {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + at));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + at), v);
            __m128i special = _mm_or_si128(_mm_cmpeq_epi8(_mm_max_epu8(v, control_top), control_top),
                                           _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)));
            return static_cast<unsigned>(_mm_movemask_epi8(special));
        };
        for (; n - i >= 16; i += 16) {
            if (unsigned mask = step(i)) return i + static_cast<size_t>(std::countr_zero(mask));
        }
        if (i == n) return n;
        // The last 16 bytes, overlapping clean ones already copied: a special byte found here
        // lies at or after i.
        size_t last = n - 16;
        unsigned mask = step(last);
        return mask ? last + static_cast<size_t>(std::countr_zero(mask)) : n;
    }
#endif
    if (n >= 8) {
        for (; n - i >= 8; i += 8) {
            uint64_t w = load8(source + i);
            std::memcpy(destination + i, source + i, 8);
            if (uint64_t mask = special_mask(w)) return i + first_special(mask);
        }
        if (i == n) return n;
        size_t last = n - 8;
        std::memcpy(destination + last, source + last, 8);
        uint64_t mask = special_mask(load8(source + last));
        return mask ? last + first_special(mask) : n;
    }
    if (n >= 4) {
        // Two overlapping 4-byte words cover 4 to 7 bytes.
        uint32_t head = load4(source);
        std::memcpy(destination, &head, 4);
        if constexpr (std::endian::native == std::endian::big) head = __builtin_bswap32(head);
        if (uint64_t mask = special_mask4(head)) return first_special(mask);
        size_t last = n - 4;
        uint32_t tail = load4(source + last);
        std::memcpy(destination + last, &tail, 4);
        if constexpr (std::endian::native == std::endian::big) tail = __builtin_bswap32(tail);
        uint64_t mask = special_mask4(tail);
        return mask ? last + first_special(mask) : n;
    }
    for (; i < n; ++i) {
        if (is_string_special(source[i])) return i;
        destination[i] = static_cast<char>(source[i]);
    }
    return n;
}

}  // namespace dralix
