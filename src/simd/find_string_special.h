#pragma once
// The byte scan shared by the string writer and the string reader.
//
// find_string_special(bytes, length) returns p, a multiple of 4 with p <= length, such that no byte
// in bytes[0, p) is '"', '\\' or below 0x20. p is not necessarily the position of a special byte:
// callers examine the bytes from p on one at a time. It reads only bytes[0, length).
#include <cstddef>

namespace dralix {

inline bool is_string_special(unsigned char b) noexcept { return b < 0x20 || b == '"' || b == '\\'; }

inline size_t find_string_special(const unsigned char* bytes, size_t length) noexcept {
    size_t p = 0;
    for (; length - p >= 8; p += 8) {
        bool special = false;
        for (size_t i = 0; i < 8; ++i) special |= is_string_special(bytes[p + i]);
        if (special) break;
    }
    if (length - p >= 4) {
        bool special = false;
        for (size_t i = 0; i < 4; ++i) special |= is_string_special(bytes[p + i]);
        if (!special) p += 4;
    }
    return p;
}

}  // namespace dralix
