#pragma once
// Well-formed UTF-8 as RFC 3629 defines it: no overlong forms, no encoded surrogates
// (U+D800..U+DFFF), nothing above U+10FFFF, no truncated or stray continuation bytes.
#include <cstddef>
#include <cstdint>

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

}  // namespace dralix
