// format_u64 against snprintf at every digit-count boundary and on random values.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "ser/format_u64.h"

namespace {

int failures = 0;

void check(uint64_t v) {
    char got[dralix::U64_DIGITS_MAX + 8];
    std::memset(got, '#', sizeof got);
    size_t n = dralix::format_u64(v, got);
    char want[32];
    int m = std::snprintf(want, sizeof want, "%" PRIu64, v);
    // Bytes after the result are scratch, but nothing beyond the room is touched.
    bool stray = std::memcmp(got + dralix::U64_DIGITS_MAX, "########", 8) != 0;
    if (n != static_cast<size_t>(m) || std::memcmp(got, want, n) != 0 || stray) {
        if (++failures <= 20)
            std::printf("%" PRIu64 ": got '%.*s' (%zu digits), want '%s'\n", v, static_cast<int>(n), got, n, want);
    }
}

}  // namespace

int main() {
    // Around every power of ten (the digit-count and grouping boundaries) and of two.
    uint64_t power = 1;
    for (int e = 0; e <= 19; ++e) {
        for (uint64_t delta = 0; delta <= 2; ++delta) {
            check(power + delta);
            check(power - delta);
        }
        if (e < 19) power *= 10;
    }
    for (int e = 0; e < 64; ++e) {
        uint64_t p = uint64_t{1} << e;
        check(p - 1);
        check(p);
        check(p + 1);
    }
    check(UINT64_MAX);
    check(UINT64_MAX - 1);
    // Every value below 10^5 exhaustively (all single-group shapes), then random values of every
    // magnitude.
    for (uint64_t v = 0; v < 100000; ++v) check(v);
    uint64_t state = 0x2545F4914F6CDD1DULL;
    for (int i = 0; i < 1000000; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        check(state >> (state % 64));
    }
    if (failures) {
        std::printf("%d failures\n", failures);
        return 1;
    }
    std::printf("format_u64: all values agree with snprintf\n");
    return 0;
}
