#include "de/utf8.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace dralix {

namespace {

inline bool is_continuation(unsigned char b) noexcept { return (b & 0xC0) == 0x80; }

}  // namespace

bool is_well_formed_utf8(const unsigned char* bytes, size_t length) noexcept {
    size_t i = 0;
    while (i < length) {
        // Runs of ASCII, the common content, go eight bytes at a time; a word that holds a byte
        // above 0x7F still passes over the ASCII bytes before it.
        if (length - i >= 8) {
            uint64_t word;
            std::memcpy(&word, bytes + i, 8);
            if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
            uint64_t high = word & 0x8080808080808080u;
            if (high == 0) {
                i += 8;
                continue;
            }
            i += static_cast<size_t>(std::countr_zero(high)) >> 3;
        } else if (bytes[i] < 0x80) {
            ++i;
            continue;
        }
        unsigned char b = bytes[i];  // above 0x7F
        size_t left = length - i;
        if (b >= 0xC2 && b <= 0xDF) {
            // 0xC0 and 0xC1 could only start overlong two-byte forms.
            if (left < 2 || !is_continuation(bytes[i + 1])) return false;
            i += 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            if (left < 3) return false;
            unsigned char b1 = bytes[i + 1];
            // The second byte's range excludes overlong forms (after 0xE0) and surrogates
            // (after 0xED).
            unsigned char lo = b == 0xE0 ? 0xA0 : 0x80;
            unsigned char hi = b == 0xED ? 0x9F : 0xBF;
            if (b1 < lo || b1 > hi || !is_continuation(bytes[i + 2])) return false;
            i += 3;
        } else if (b >= 0xF0 && b <= 0xF4) {
            if (left < 4) return false;
            unsigned char b1 = bytes[i + 1];
            // Excludes overlong forms (after 0xF0) and code points above U+10FFFF (after 0xF4).
            unsigned char lo = b == 0xF0 ? 0x90 : 0x80;
            unsigned char hi = b == 0xF4 ? 0x8F : 0xBF;
            if (b1 < lo || b1 > hi || !is_continuation(bytes[i + 2]) || !is_continuation(bytes[i + 3]))
                return false;
            i += 4;
        } else {
            return false;  // a continuation byte, 0xC0, 0xC1 or 0xF5..0xFF as a lead byte
        }
    }
    return true;
}

}  // namespace dralix
