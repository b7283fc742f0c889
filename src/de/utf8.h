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

// The one statement of the rule, for the checker and for the scalar decoder into str storage:
// the length (2 to 4) of the well-formed sequence that starts at p, whose first byte is above
// 0x7F, with its code point in *code_point; 0 when the bytes there are not one. `left` counts the
// bytes from p to the end of the text.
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

#if defined(DRALIX_SIMD_BLOCK)
// Runs of one script take several characters a step. Non-Latin alphabets (Cyrillic, Greek,
// Arabic...) are two-byte sequences, CJK scripts three-byte ones. Each step applies the rule above
// by value to every sequence it takes: a lead of the right length and continuation bytes; for two
// bytes no overlong form (the lead 0xC0 or 0xC1, i.e. a code point below U+0080), for three no
// overlong form (below U+0800) and no surrogate. All these code points fit 16 bits: a step gives
// them as the 16-bit lanes of its result, in text order.

// Four two-byte sequences in p[0, 8), in the low four lanes.
inline bool four_two_byte_sequences(const unsigned char* p, simd::Lanes16* code_points) noexcept {
    using namespace simd;
    const Lanes16 v = load_four16(p);
    const Lanes16 shaped = (v & splat16(0xC0E0)) == splat16(0x80C0);
    const Lanes16 overlong = (v & splat16(0x1E)) == splat16(0);
    if (!all_four(and_not(shaped, overlong))) return false;
    *code_points = shift_left<6>(v & splat16(0x1F)) | (shift_right<8>(v) & splat16(0x3F));
    return true;
}

// Four three-byte sequences in p[0, 12), in the low four lanes.
inline bool four_three_byte_sequences(const unsigned char* p, simd::Lanes16* code_points) noexcept {
    using namespace simd;
    // Each sequence in a 32-bit lane of its own, lead in the low byte; the top byte (the next
    // sequence's lead, or zero for the last) is masked away.
    uint32_t words[4];
    for (int i = 0; i < 3; ++i) std::memcpy(&words[i], p + 3 * i, 4);
    std::memcpy(&words[3], p + 8, 4);
    words[3] >>= 8;
    const Lanes32 v = load32(words);
    const Lanes32 shaped = (v & splat32(0xC0C0F0)) == splat32(0x8080E0);
    const Lanes32 cp = (shift_left<12>(v & splat32(0x0F)) | shift_right<2>(v & splat32(0x3F00))) |
                       (shift_right<16>(v) & splat32(0x3F));
    const Lanes32 overlong = cp < splat32(0x800);
    const Lanes32 surrogate = (cp & splat32(0xF800)) == splat32(0xD800);
    if (!all_four(and_not(shaped, overlong | surrogate))) return false;
    *code_points = narrow(cp);
    return true;
}

// Four four-byte sequences in p[0, 16) (emoji and the other astral characters), one per 32-bit
// lane of the result. The rule by value: a lead 0xF0..0xF7 and three continuation bytes, a code
// point from U+10000 (below is overlong) to U+10FFFF (the leads 0xF5..0xF7 and the rest of 0xF4
// fall above).
inline bool four_four_byte_sequences(const unsigned char* p, simd::Lanes32* code_points) noexcept {
    using namespace simd;
    const Lanes32 v = load32(p);
    const Lanes32 shaped = (v & splat32(0xC0C0C0F8u)) == splat32(0x808080F0u);
    const Lanes32 cp = (shift_left<18>(v & splat32(0x07)) | shift_left<4>(v & splat32(0x3F00))) |
                       ((shift_right<10>(v) & splat32(0xFC0)) | (shift_right<24>(v) & splat32(0x3F)));
    // At most 0x1FFFFF, well inside the range where the lane comparisons hold.
    const Lanes32 in_range = (cp > splat32(0xFFFF)) & (cp < splat32(0x110000));
    if (!all_four(shaped & in_range)) return false;
    *code_points = cp;
    return true;
}
#endif

}  // namespace dralix
