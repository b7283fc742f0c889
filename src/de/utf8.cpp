#include "de/utf8.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "simd/instruction_set.h"
#include "simd/words.h"

namespace dralix {

bool is_well_formed_utf8(const unsigned char* bytes, size_t length) noexcept {
    size_t i = 0;
    while (i < length) {
        // Runs of ASCII, the common content, go eight bytes at a time; a word that holds a byte
        // above 0x7F still passes over the ASCII bytes before it.
        if (length - i >= 8) {
            uint64_t high = words::load8(bytes + i) & words::HIGHS;
            if (high == 0) {
                i += 8;
                continue;
            }
            i += words::first_byte(high);
        } else if (bytes[i] < 0x80) {
            ++i;
            continue;
        }
#if defined(DRALIX_SIMD_BLOCK)
        // Runs of one script, several characters a step.
        simd::Lanes16 lanes;
        size_t left = length - i;
        if (bytes[i] < 0xE0) {
            if (left >= 8 && four_two_byte_sequences(bytes + i, &lanes)) {
                i += 8;
                continue;
            }
        } else if (left >= 12 && four_three_byte_sequences(bytes + i, &lanes)) {
            i += 12;
            continue;
        }
#endif
        uint32_t code_point;
        size_t n = utf8_sequence(bytes + i, length - i, &code_point);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

}  // namespace dralix
