// Proves every constant of the float writer over its whole range with exact arithmetic:
// - floor(e2 * log10 2) as (e2 * 315653) >> 20, and the power-of-two variant with 131072, for every
//   binary exponent of a finite double;
// - h = e2 + floor(-k * log2 10) + 1 through 3976597, for both variants of k, and SHIFT_BY_EXPONENT;
// - the digit-lane reciprocals (109951163 >> 40, 5243 >> 19, 103 >> 10) over all their inputs;
// - the exact comparison itself, against 128-bit arithmetic where that suffices.
// With "--print" it prints the table's exponent ranges, then e2, k, h, k', h' per line instead, for
// tests/test_float_tables.py to check against Python integers.
#undef NDEBUG
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>

#include "ser/eight_digits.h"
#include "ser/float_tables.cpp"
#include "ser/shortest_decimal.cpp"

using namespace dralix;

namespace {

int failures = 0;

void fail(const char* what, long long a, long long b = 0) {
    if (++failures <= 20) std::printf("FAIL %s: %lld %lld\n", what, a, b);
}

// k is floor(log10(c * 2^e2)) exactly when 10^k <= c * 2^e2 < 10^(k + 1).
bool is_floor_log10(uint64_t c, int e2, int k) {
    return compare_scaled_exact(c, e2, k, 1) >= 0 && compare_scaled_exact(c, e2, k + 1, 1) < 0;
}

// j is floor(-k * log2 10) exactly when 2^j <= 10^-k < 2^(j + 1), i.e. 10^-k * 2^-j in [1, 2).
bool is_floor_log2_pow10(int k, int j) {
    return compare_scaled_exact(1, -j, k, 1) >= 0 && compare_scaled_exact(1, -j, k, 2) < 0;
}

void check_exponent_formulas() {
    for (int e2 = E2_MIN; e2 <= E2_MAX; ++e2) {
        const int k = floor_log10_pow2(e2);
        if (!is_floor_log10(1, e2, k)) fail("floor_log10_pow2", e2, k);
        // log10(2^e2 * 3/4) = log10(3 * 2^(e2 - 2))
        const int k3 = floor_log10_three_quarters_pow2(e2);
        if (!is_floor_log10(3, e2 - 2, k3)) fail("floor_log10_three_quarters_pow2", e2, k3);
        for (int kk : {k, k3}) {
            const int h = pow10_shift(e2, kk);
            if (h < 1 || h > 4 || !is_floor_log2_pow10(kk, h - 1 - e2)) fail("pow10_shift", e2, kk);
            // The table must hold the power the search asks for.
            if (-kk < POW10_MIN_EXPONENT || -kk > POW10_MAX_EXPONENT) fail("table range", e2, kk);
        }
    }
    for (int biased = 0; biased < 2048; ++biased) {
        // Every entry, also E = 0 and 2047 which the writer never reads, is the exact formula.
        const int e2 = biased - 1075;
        int k = 0;
        while (compare_scaled_exact(1, e2, k, 1) < 0) --k;
        while (compare_scaled_exact(1, e2, k + 1, 1) >= 0) ++k;
        const int h = SHIFT_BY_EXPONENT[biased];
        if (h < 1 || h > 4 || !is_floor_log2_pow10(k, h - 1 - e2)) fail("SHIFT_BY_EXPONENT", biased, h);
        if (e2 >= E2_MIN && e2 <= E2_MAX && h != pow10_shift(e2, floor_log10_pow2(e2)))
            fail("SHIFT_BY_EXPONENT vs pow10_shift", biased, h);
    }
}

void check_digit_lanes() {
    for (uint32_t y = 0; y < 100000000; ++y) {
        if (divide_by_10000(y) != y / 10000) fail("109951163 >> 40", y);
    }
    for (uint64_t lane = 0; lane < 10000; ++lane) {
        if (((lane * 5243) >> 19) != lane / 100) fail("5243 >> 19", static_cast<long long>(lane));
    }
    for (uint64_t lane = 0; lane < 100; ++lane) {
        if (((lane * 103) >> 10) != lane / 10) fail("103 >> 10", static_cast<long long>(lane));
    }
    // Every eight-digit group, leading and trailing zeros included.
    for (uint32_t y = 0; y < 100000000; ++y) {
        const uint64_t word = eight_digit_values(y);
        uint32_t rest = y;
        int zeros = 0;
        bool seen = false;
        for (int i = 7; i >= 0; --i) {
            const unsigned digit = (word >> (8 * i)) & 0xFF;
            if (digit != rest % 10) {
                fail("eight_digit_values", y, i);
                break;
            }
            if (digit != 0) seen = true;
            if (!seen) ++zeros;
            rest /= 10;
        }
        if (trailing_zero_digits(word) != zeros) fail("trailing_zero_digits", y, zeros);
    }
    // The sixteen-digit form against two eight-digit words: every group in each half, the other
    // half scrambled or zero (the trailing zeros then run into the first half).
    auto check_sixteen = [](uint32_t upper, uint32_t lower) {
        const SixteenDigits got = sixteen_digits(upper, lower);
        const uint64_t first = eight_digit_values(upper), second = eight_digit_values(lower);
        const int zeros = second != 0 ? trailing_zero_digits(second) : 8 + trailing_zero_digits(first);
        if (got.first != (first | ASCII_ZEROS) || got.second != (second | ASCII_ZEROS) || got.trailing_zeros != zeros)
            fail("sixteen_digits", upper, lower);
    };
    for (uint32_t y = 0; y < 100000000; ++y) {
        const uint32_t other = static_cast<uint32_t>((uint64_t{y} * 48271 + 12345) % 100000000);
        check_sixteen(y, other);
        check_sixteen(other, y);
        check_sixteen(y, 0);
    }
}

void check_exact_comparison() {
    using u128 = unsigned __int128;
    std::mt19937_64 rng(7);
    for (int i = 0; i < 200000; ++i) {
        const uint64_t c = rng() >> 24;  // < 2^40
        const int e2 = static_cast<int>(rng() % 21);
        const int k = static_cast<int>(rng() % 21) - 10;
        // c * 2^e2 * 10^-k against t, both sides multiplied by 10^max(k, 0).
        u128 left = u128{c} << e2, scale = 1;
        for (int j = 0; j < -k; ++j) left *= 10;
        for (int j = 0; j < k; ++j) scale *= 10;
        const u128 target = left / scale + (rng() % 3) - 1;  // at, just below or just above
        if (target >> 64) continue;
        const uint64_t t = static_cast<uint64_t>(target);
        const u128 right = u128{t} * scale;
        const int want = left < right ? -1 : left > right ? 1 : 0;
        if (compare_scaled_exact(c, e2, k, t) != want) fail("compare_scaled_exact", static_cast<long long>(c), e2);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--print") == 0) {
        std::printf("%d %d %d %d\n", POW10_MIN_EXPONENT, POW10_MAX_EXPONENT, POW10_EXACT_MIN_EXPONENT,
                    POW10_EXACT_MAX_EXPONENT);
        for (int e2 = E2_MIN; e2 <= E2_MAX; ++e2) {
            const int k = floor_log10_pow2(e2), k3 = floor_log10_three_quarters_pow2(e2);
            std::printf("%d %d %d %d %d\n", e2, k, pow10_shift(e2, k), k3, pow10_shift(e2, k3));
        }
        return 0;
    }
    check_exponent_formulas();
    check_digit_lanes();
    check_exact_comparison();
    std::printf("%s\n", failures ? "FAILED" : "ok");
    return failures ? 1 : 0;
}
