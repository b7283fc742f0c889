// The block vocabulary of this build's architecture (simd/sse2.h or simd/neon.h) against byte-wise
// references: the mask operations over every set of flagged bytes that a scan meets (one or two
// flagged positions, a run at the top), the comparisons over every byte value, the widening
// stores over every unit width, and the short copies over every length. A build without a block
// vocabulary (the portable one) has nothing to test here.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "simd/copy_tail.h"
#include "simd/instruction_set.h"

#if defined(DRALIX_SIMD_BLOCK)
namespace {

using namespace dralix::simd;

int failures = 0;

void fail(const char* what, int a, int b) {
    if (++failures <= 20) std::printf("FAIL %s (%d, %d)\n", what, a, b);
}

Block flags_at(int first, int second) {
    unsigned char bytes[16] = {};
    if (first >= 0) bytes[first] = 0xFF;
    if (second >= 0) bytes[second] = 0xFF;
    return load(bytes);
}

void check_masks() {
    for (int i = -1; i < 16; ++i) {
        for (int j = -1; j < 16; ++j) {
            const ByteMask m = mask(flags_at(i, j));
            const int lowest = i < 0 ? j : j < 0 ? i : (i < j ? i : j);
            if (m.any() != (lowest >= 0)) fail("any", i, j);
            if (lowest >= 0 && m.first() != static_cast<size_t>(lowest)) fail("first", i, j);
            // The bytes of a block flagged at i that lie before the first flagged at j.
            const ByteMask stop = mask(flags_at(j, -1));
            const bool kept = mask(flags_at(i, -1)).before(stop).any();
            if (kept != (i >= 0 && (j < 0 || i < j))) fail("before", i, j);
            const ByteMask clear = ~m;
            const int first_clear = (i == 0 || j == 0) ? ((i == 1 || j == 1) ? 2 : 1) : 0;
            if (!clear.any() || clear.first() != static_cast<size_t>(first_clear)) fail("complement", i, j);
        }
    }
    // A run of k flagged bytes at the top, with byte 15 - k clear.
    for (int k = 0; k <= 16; ++k) {
        unsigned char bytes[16] = {};
        for (int b = 16 - k; b < 16; ++b) bytes[b] = 0xFF;
        if (k < 15) bytes[0] = 0xFF;  // flags below the run do not count
        if (mask(load(bytes)).top_run() != k) fail("top_run", k, mask(load(bytes)).top_run());
    }
}

void check_comparisons() {
    for (int value = 0; value < 256; ++value) {
        unsigned char bytes[16];
        for (int b = 0; b < 16; ++b) bytes[b] = static_cast<unsigned char>(value + 37 * b);
        const Block v = load(bytes);
        const ByteMask low = mask(below(v, 0x20));
        const ByteMask continuation = mask(below_signed(v, -64));
        const ByteMask high = high_bytes(v);
        const ByteMask equal = mask(v == splat(static_cast<unsigned char>(value)));
        unsigned char most = 0;
        for (int b = 0; b < 16; ++b) {
            const unsigned char x = bytes[b];
            if (x > most) most = x;
            // One byte at a time: the mask of byte b alone is the mask of a block flagged there.
            const ByteMask only = mask(flags_at(b, -1));
            auto has = [&](ByteMask m) { return (m.bits & only.bits) != 0; };
            if (has(low) != (x < 0x20)) fail("below", value, b);
            if (has(continuation) != (x >= 0x80 && x < 0xC0)) fail("below_signed", value, b);
            if (has(high) != (x >= 0x80)) fail("high_bytes", value, b);
            if (has(equal) != (x == value)) fail("==", value, b);
        }
        if (max_byte(max(v, splat(0))) != most) fail("max_byte", value, most);
        ByteCounter counter;
        for (int i = 0; i < 3; ++i) counter.add(below_signed(v, -64));
        size_t expected = 0;
        for (int b = 0; b < 16; ++b) expected += bytes[b] >= 0x80 && bytes[b] < 0xC0;
        if (counter.total() != 3 * expected) fail("ByteCounter", value, static_cast<int>(counter.total()));
        uint64_t low_word, high_word;
        std::memcpy(&low_word, bytes, 8);
        std::memcpy(&high_word, bytes + 8, 8);
        if (lower_half(v) != low_word || upper_half(v) != high_word) fail("halves", value, 0);
    }
}

template <class Unit>
void check_widening() {
    unsigned char bytes[16];
    for (int b = 0; b < 16; ++b) bytes[b] = static_cast<unsigned char>(0x80 + 7 * b);
    Unit out[17];
    out[16] = 0x5A;
    store_widened(out, load(bytes));
    for (int b = 0; b < 16; ++b) {
        if (out[b] != bytes[b]) fail("store_widened", static_cast<int>(sizeof(Unit)), b);
    }
    if (out[16] != 0x5A) fail("store_widened wrote past 16 units", static_cast<int>(sizeof(Unit)), 16);
    if constexpr (sizeof(Unit) > 1) {
        out[8] = 0x5A;
        store_widened8(out, bytes + 3);
        for (int b = 0; b < 8; ++b) {
            if (out[b] != bytes[3 + b]) fail("store_widened8", static_cast<int>(sizeof(Unit)), b);
        }
        if (out[8] != 0x5A) fail("store_widened8 wrote past 8 units", static_cast<int>(sizeof(Unit)), 8);
    }
    // Lanes of the unit's range, through a 32-bit lane narrowed to 16 bits.
    const uint32_t top = sizeof(Unit) == 1 ? 0xFF : 0xFFFF;
    const uint32_t values[4] = {0, 1, top / 3, top};
    out[4] = 0x5A;
    store_four(out, narrow(load32(values)));
    for (int b = 0; b < 4; ++b) {
        if (out[b] != values[b]) fail("store_four", static_cast<int>(sizeof(Unit)), b);
    }
    if (out[4] != 0x5A) fail("store_four wrote past 4 units", static_cast<int>(sizeof(Unit)), 4);
}

// The short copies over every length they take: exactly the n bytes, nothing before or after them
// (the overlapping moves of two sizes meet at every n between them).
void check_short_copies() {
    unsigned char from[64];
    for (int b = 0; b < 64; ++b) from[b] = static_cast<unsigned char>(b + 1);
    for (int n = 0; n <= 64; ++n) {
        unsigned char to[66];
        std::memset(to, 0x5A, sizeof to);
        copy_short(to + 1, from, static_cast<size_t>(n));
        if (to[0] != 0x5A) fail("copy_short wrote before", n, 0);
        if (std::memcmp(to + 1, from, static_cast<size_t>(n)) != 0) fail("copy_short", n, 0);
        for (int b = n + 1; b < 66; ++b) {
            if (to[b] != 0x5A) fail("copy_short wrote past", n, b);
        }
        if (n == 0 || n > 15) continue;
        std::memset(to, 0x5A, sizeof to);
        copy_tail(to + 1, from, static_cast<size_t>(n));
        if (to[0] != 0x5A || std::memcmp(to + 1, from, static_cast<size_t>(n)) != 0 || to[n + 1] != 0x5A)
            fail("copy_tail", n, 0);
    }
}

}  // namespace

int main() {
    check_masks();
    check_short_copies();
    check_comparisons();
    check_widening<uint8_t>();
    check_widening<uint16_t>();
    check_widening<uint32_t>();
    if (failures) {
        std::printf("%d failures\n", failures);
        return 1;
    }
    std::printf("block vocabulary: ok\n");
    return 0;
}
#else
int main() {
    std::printf("no block vocabulary in this build\n");
    return 0;
}
#endif
