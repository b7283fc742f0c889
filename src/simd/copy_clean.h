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

#include "compiler/compiler.h"
#include "simd/find_string_special.h"
#include "simd/instruction_set.h"
#include "simd/words.h"

namespace dralix {

namespace scan_detail {

inline uint64_t special_mask4(uint32_t w) noexcept {
    // The 8-byte mask on a zero-extended 4-byte word: the four zero bytes above would count as
    // control bytes, so they are masked away; below them the lowest set bit stays exact.
    return special_mask(w) & 0x80808080U;
}

}  // namespace scan_detail

// Inlined by force, as write_str is: left to GCC's growth limits in the encoder's walk, it became
// a call per string after an unrelated change to the walk (logs.json 1.7 % more instructions).
DRALIX_FORCE_INLINE size_t copy_clean(const unsigned char* source, size_t n, char* destination) noexcept {
    using namespace scan_detail;
    size_t i = 0;
#if defined(DRALIX_SIMD_BLOCK)
    if (n >= 16) {
        auto step = [&](size_t at) -> simd::ByteMask {
            simd::Block v = simd::load(source + at);
            simd::store(destination + at, v);
            return simd::mask(special_bytes(v));
        };
        for (; n - i >= 16; i += 16) {
            if (simd::ByteMask special = step(i); special.any()) return i + special.first();
        }
        if (i == n) return n;
        // The last 16 bytes, overlapping clean ones already copied: a special byte found here
        // lies at or after i.
        size_t last = n - 16;
        simd::ByteMask special = step(last);
        return special.any() ? last + special.first() : n;
    }
#endif
    if (n >= 8) {
        for (; n - i >= 8; i += 8) {
            uint64_t w = words::load8(source + i);
            std::memcpy(destination + i, source + i, 8);
            if (uint64_t mask = special_mask(w)) return i + words::first_byte(mask);
        }
        if (i == n) return n;
        size_t last = n - 8;
        std::memcpy(destination + last, source + last, 8);
        uint64_t mask = special_mask(words::load8(source + last));
        return mask ? last + words::first_byte(mask) : n;
    }
    if (n >= 4) {
        // Two overlapping 4-byte words cover 4 to 7 bytes.
        uint32_t head = words::load4(source);
        std::memcpy(destination, &head, 4);
        if constexpr (std::endian::native == std::endian::big) head = byte_swap_32(head);
        if (uint64_t mask = special_mask4(head)) return words::first_byte(mask);
        size_t last = n - 4;
        uint32_t tail = words::load4(source + last);
        std::memcpy(destination + last, &tail, 4);
        if constexpr (std::endian::native == std::endian::big) tail = byte_swap_32(tail);
        uint64_t mask = special_mask4(tail);
        return mask ? last + words::first_byte(mask) : n;
    }
    for (; i < n; ++i) {
        if (is_string_special(source[i])) return i;
        destination[i] = static_cast<char>(source[i]);
    }
    return n;
}

}  // namespace dralix
