#pragma once
// Well-formed UTF-8 as RFC 3629 defines it: no overlong forms, no encoded surrogates
// (U+D800..U+DFFF), nothing above U+10FFFF, no truncated or stray continuation bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "simd/instruction_set.h"

namespace dralix {

bool is_well_formed_utf8(const unsigned char* bytes, size_t length) noexcept;

inline bool is_continuation(unsigned char b) noexcept { return (b & 0xC0) == 0x80; }

// The one statement of the rule, for the checker and for the decoder into str storage: the
// length (2 to 4) of the well-formed sequence that starts at p, whose first byte is above 0x7F,
// with its code point in *code_point; 0 when the bytes there are not one. `left` counts the bytes
// from p to the end of the text.
inline size_t utf8_sequence(const unsigned char* p, size_t left, uint32_t* code_point) noexcept {
    uint32_t b = p[0];
    if (b - 0xC2 <= 0xDF - 0xC2) {
        // 0xC0 and 0xC1 could only start overlong two-byte forms.
        if (left < 2 || !is_continuation(p[1])) return 0;
        *code_point = ((b & 0x1F) << 6) | (p[1] & 0x3Fu);
        return 2;
    }
    if (b - 0xE0 <= 0xEF - 0xE0) {
        if (left < 3) return 0;
        uint32_t b1 = p[1];
        // The second byte's range excludes overlong forms (after 0xE0) and surrogates (after 0xED).
        uint32_t lo = b == 0xE0 ? 0xA0 : 0x80;
        uint32_t hi = b == 0xED ? 0x9F : 0xBF;
        if (b1 < lo || b1 > hi || !is_continuation(p[2])) return 0;
        *code_point = ((b & 0x0F) << 12) | ((b1 & 0x3Fu) << 6) | (p[2] & 0x3Fu);
        return 3;
    }
    if (b - 0xF0 <= 0xF4 - 0xF0) {
        if (left < 4) return 0;
        uint32_t b1 = p[1];
        // Excludes overlong forms (after 0xF0) and code points above U+10FFFF (after 0xF4).
        uint32_t lo = b == 0xF0 ? 0x90 : 0x80;
        uint32_t hi = b == 0xF4 ? 0x8F : 0xBF;
        if (b1 < lo || b1 > hi || !is_continuation(p[2]) || !is_continuation(p[3])) return 0;
        *code_point = ((b & 0x07) << 18) | ((b1 & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu);
        return 4;
    }
    return 0;  // a continuation byte, 0xC0, 0xC1 or 0xF5..0xFF as a lead byte
}

#if defined(DRALIX_SIMD_SSE2)
// Runs of one script take several characters a step. Non-Latin alphabets (Cyrillic, Greek,
// Arabic...) are two-byte sequences, CJK scripts three-byte ones. Each step applies the rule above
// by value to every sequence it takes: a lead of the right length and continuation bytes; for two
// bytes no overlong form (the lead 0xC0 or 0xC1, i.e. a code point below U+0080), for three no
// overlong form (below U+0800) and no surrogate. All these code points fit 16 bits: a step gives
// them as the 16-bit lanes of its result, in text order.

// Four two-byte sequences in p[0, 8), in the low four lanes.
inline bool four_two_byte_sequences(const unsigned char* p, __m128i* code_points) noexcept {
    __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    __m128i shaped = _mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xC0E0))),
                                     _mm_set1_epi16(static_cast<short>(0x80C0)));
    __m128i overlong = _mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(0x1E)), _mm_setzero_si128());
    if ((_mm_movemask_epi8(_mm_andnot_si128(overlong, shaped)) & 0xFF) != 0xFF) return false;
    *code_points = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(v, _mm_set1_epi16(0x1F)), 6),
                                _mm_and_si128(_mm_srli_epi16(v, 8), _mm_set1_epi16(0x3F)));
    return true;
}

// Four three-byte sequences in p[0, 12), in the low four lanes.
inline bool four_three_byte_sequences(const unsigned char* p, __m128i* code_points) noexcept {
    // Each sequence in a 32-bit lane of its own, lead in the low byte; the top byte (the next
    // sequence's lead, or zero for the last) is masked away.
    uint32_t words[4];
    for (int i = 0; i < 3; ++i) std::memcpy(&words[i], p + 3 * i, 4);
    std::memcpy(&words[3], p + 8, 4);
    words[3] >>= 8;
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words));
    __m128i shaped = _mm_cmpeq_epi32(_mm_and_si128(v, _mm_set1_epi32(0xC0C0F0)), _mm_set1_epi32(0x8080E0));
    __m128i cp = _mm_or_si128(_mm_or_si128(_mm_slli_epi32(_mm_and_si128(v, _mm_set1_epi32(0x0F)), 12),
                                           _mm_srli_epi32(_mm_and_si128(v, _mm_set1_epi32(0x3F00)), 2)),
                              _mm_and_si128(_mm_srli_epi32(v, 16), _mm_set1_epi32(0x3F)));
    __m128i overlong = _mm_cmplt_epi32(cp, _mm_set1_epi32(0x800));
    __m128i surrogate = _mm_cmpeq_epi32(_mm_and_si128(cp, _mm_set1_epi32(0xF800)), _mm_set1_epi32(0xD800));
    if (_mm_movemask_epi8(_mm_andnot_si128(_mm_or_si128(overlong, surrogate), shaped)) != 0xFFFF) return false;
    // To 16-bit lanes: the signed pack saturates nothing once the values are moved down by 0x8000,
    // and the 16-bit results are moved back.
    __m128i bias = _mm_set1_epi32(0x8000);
    __m128i packed = _mm_packs_epi32(_mm_sub_epi32(cp, bias), _mm_setzero_si128());
    *code_points = _mm_xor_si128(packed, _mm_set1_epi16(static_cast<short>(0x8000)));
    return true;
}

// Four four-byte sequences in p[0, 16) (emoji and the other astral characters), one per 32-bit
// lane of the result. The rule by value: a lead 0xF0..0xF7 and three continuation bytes, a code
// point from U+10000 (below is overlong) to U+10FFFF (the leads 0xF5..0xF7 and the rest of 0xF4
// fall above).
inline bool four_four_byte_sequences(const unsigned char* p, __m128i* code_points) noexcept {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i shaped = _mm_cmpeq_epi32(_mm_and_si128(v, _mm_set1_epi32(static_cast<int>(0xC0C0C0F8u))),
                                     _mm_set1_epi32(static_cast<int>(0x808080F0u)));
    __m128i cp = _mm_or_si128(
        _mm_or_si128(_mm_slli_epi32(_mm_and_si128(v, _mm_set1_epi32(0x07)), 18),
                     _mm_slli_epi32(_mm_and_si128(v, _mm_set1_epi32(0x3F00)), 4)),
        _mm_or_si128(_mm_and_si128(_mm_srli_epi32(v, 10), _mm_set1_epi32(0xFC0)),
                     _mm_and_si128(_mm_srli_epi32(v, 24), _mm_set1_epi32(0x3F))));
    // At most 0x1FFFFF, so the signed comparisons see every value as it is.
    __m128i in_range = _mm_and_si128(_mm_cmpgt_epi32(cp, _mm_set1_epi32(0xFFFF)),
                                     _mm_cmplt_epi32(cp, _mm_set1_epi32(0x110000)));
    if (_mm_movemask_epi8(_mm_and_si128(shaped, in_range)) != 0xFFFF) return false;
    *code_points = cp;
    return true;
}
#endif

}  // namespace dralix
