// The compiler layer's plain roads (what MSVC and unknown compilers run) against GCC's builtins
// and native 128-bit type, and the public functions (whichever road this build takes) against
// both: 128-bit products and arithmetic, overflow checks at their boundaries, bit counts of every
// single-bit value and its neighbours, byte swaps; edge values, then random ones. This file alone
// may spell the builtins: they are the oracle.
#include <cinttypes>
#include <cstdio>
#include <initializer_list>
#include <limits>

#include "compiler/compiler.h"

namespace {

__extension__ typedef unsigned __int128 Native128;

int failures = 0;

void fail(const char* what, uint64_t a, uint64_t b, uint64_t got, uint64_t want) {
    if (++failures <= 30)
        std::printf("%s(0x%016" PRIx64 ", 0x%016" PRIx64 "): got 0x%016" PRIx64 ", want 0x%016" PRIx64 "\n", what, a,
                    b, got, want);
}

uint64_t state = 0x9E3779B97F4A7C15ULL;
// splitmix64: every bit pattern is as likely, and a shift by a random amount spreads magnitudes.
uint64_t next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}
uint64_t any_magnitude() {
    uint64_t v = next();
    return v >> (next() % 64);
}

Native128 native(dralix::portable::Uint128 v) { return (Native128{v.high} << 64) | v.low; }
dralix::portable::Uint128 halves(Native128 v) {
    dralix::portable::Uint128 r;
    r.low = static_cast<uint64_t>(v);
    r.high = static_cast<uint64_t>(v >> 64);
    return r;
}
// The public type on a build with the native one.
[[maybe_unused]] Native128 native(Native128 v) { return v; }

void check128(const char* what, Native128 got, Native128 want, uint64_t a, uint64_t b) {
    if (got != want) {
        fail(what, a, b, static_cast<uint64_t>(got >> 64), static_cast<uint64_t>(want >> 64));
        fail(what, a, b, static_cast<uint64_t>(got), static_cast<uint64_t>(want));
    }
}

// Values at the edges of the 32- and 64-bit halves, where carries between partial products start.
constexpr uint64_t EDGES[] = {0,
                              1,
                              2,
                              3,
                              0x7FFFFFFFu,
                              0x80000000u,
                              0xFFFFFFFEu,
                              0xFFFFFFFFu,
                              0x100000000u,
                              0x100000001u,
                              0x7FFFFFFFFFFFFFFFu,
                              0x8000000000000000u,
                              0x8000000000000001u,
                              0xFFFFFFFF00000000u,
                              0xFFFFFFFF00000001u,
                              0xFFFFFFFFFFFFFFFEu,
                              0xFFFFFFFFFFFFFFFFu};

void check_product(uint64_t a, uint64_t b) {
    const Native128 want = Native128{a} * b;
    check128("portable::mul_64x64_128", native(dralix::portable::mul_64x64_128(a, b)), want, a, b);
    check128("mul_64x64_128", native(dralix::mul_64x64_128(a, b)), want, a, b);
    if (dralix::upper_64(dralix::mul_64x64_128(a, b)) != static_cast<uint64_t>(want >> 64) ||
        dralix::lower_64(dralix::mul_64x64_128(a, b)) != static_cast<uint64_t>(want))
        fail("upper_64/lower_64", a, b, 0, 0);
}

// Every operator of the pair of halves against the native type, for x and y and each shift.
void check_operators(Native128 x, Native128 y) {
    using dralix::portable::Uint128;
    const Uint128 a = halves(x), b = halves(y);
    const auto low = static_cast<uint64_t>(x), other = static_cast<uint64_t>(y);
    check128("+", native(a + b), x + y, low, other);
    check128("-", native(a - b), x - y, low, other);
    check128("~", native(~a), ~x, low, other);
    check128("&", native(a & b), x & y, low, other);
    check128("|", native(a | b), x | y, low, other);
    if ((a == b) != (x == y) || (a != b) != (x != y) || (a < b) != (x < y) || (a <= b) != (x <= y) ||
        (a > b) != (x > y) || (a >= b) != (x >= y))
        fail("comparison", low, other, 0, 0);
    if (static_cast<uint64_t>(a) != low || static_cast<bool>(a) != (x != 0)) fail("conversion", low, other, 0, 0);
    for (int shift = 0; shift < 128; ++shift) {
        check128("<<", native(a << shift), x << shift, low, static_cast<uint64_t>(shift));
        check128(">>", native(a >> shift), x >> shift, low, static_cast<uint64_t>(shift));
    }
}

template <class T>
void check_overflow(T a, T b) {
    T got, want;
    bool overflow = __builtin_add_overflow(a, b, &want);
    if (dralix::portable::add_overflow(a, b, &got) != overflow || got != want)
        fail("portable::add_overflow", a, b, got, want);
    if (dralix::add_overflow(a, b, &got) != overflow || got != want) fail("add_overflow", a, b, got, want);
    overflow = __builtin_mul_overflow(a, b, &want);
    if (dralix::portable::mul_overflow(a, b, &got) != overflow || got != want)
        fail("portable::mul_overflow", a, b, got, want);
    if (dralix::mul_overflow(a, b, &got) != overflow || got != want) fail("mul_overflow", a, b, got, want);
}

// Pairs whose sum or product lies at the type's maximum, just below it and just above it.
template <class T>
void check_overflow_boundaries() {
    constexpr T MAX = std::numeric_limits<T>::max();
    for (T a : {T{0}, T{1}, T{2}, T(MAX / 2), T(MAX / 2 + 1), T(MAX - 1), MAX}) {
        for (T d : {T{0}, T{1}, T{2}}) {
            check_overflow<T>(a, T(MAX - a));
            check_overflow<T>(a, T(MAX - a + d));
            check_overflow<T>(a, T(MAX - a - d));
        }
    }
    // Products around MAX: a * floor(MAX / a) fits, a * (floor(MAX / a) + 1) does not.
    for (int bits = 1; bits < std::numeric_limits<T>::digits; ++bits) {
        const T a = T(T{1} << bits);
        for (T f : {a, T(a - 1), T(a + 1)}) {
            if (f == 0) continue;
            const T q = T(MAX / f);
            check_overflow<T>(f, q);
            check_overflow<T>(f, T(q + 1));
            check_overflow<T>(q, f);
        }
    }
    for (int i = 0; i < 200000; ++i) check_overflow<T>(T(any_magnitude()), T(any_magnitude()));
}

int reference_leading_zeros(uint64_t x, int width) {
    int n = 0;
    for (int bit = width - 1; bit >= 0 && !((x >> bit) & 1); --bit) ++n;
    return n;
}
int reference_trailing_zeros(uint64_t x, int width) {
    int n = 0;
    while (n < width && !((x >> n) & 1)) ++n;
    return n;
}

// x != 0: every road of both counts against the bit-by-bit reference.
void check_bit_counts(uint64_t x) {
    const int leading = reference_leading_zeros(x, 64), trailing = reference_trailing_zeros(x, 64);
    if (dralix::portable::leading_zeros_64(x) != leading || dralix::leading_zeros_64(x) != leading ||
        __builtin_clzll(x) != leading)
        fail("leading_zeros_64", x, 0, static_cast<uint64_t>(dralix::portable::leading_zeros_64(x)),
             static_cast<uint64_t>(leading));
    if (dralix::portable::trailing_zeros_64(x) != trailing || dralix::trailing_zeros_64(x) != trailing ||
        __builtin_ctzll(x) != trailing)
        fail("trailing_zeros_64", x, 0, static_cast<uint64_t>(dralix::portable::trailing_zeros_64(x)),
             static_cast<uint64_t>(trailing));
    const auto x32 = static_cast<uint32_t>(x);
    if (x32 == 0) return;
    const int leading32 = reference_leading_zeros(x32, 32), trailing32 = reference_trailing_zeros(x32, 32);
    if (dralix::portable::leading_zeros_32(x32) != leading32 || dralix::leading_zeros_32(x32) != leading32 ||
        __builtin_clz(x32) != leading32)
        fail("leading_zeros_32", x32, 0, static_cast<uint64_t>(dralix::portable::leading_zeros_32(x32)),
             static_cast<uint64_t>(leading32));
    if (dralix::portable::trailing_zeros_32(x32) != trailing32 || dralix::trailing_zeros_32(x32) != trailing32 ||
        __builtin_ctz(x32) != trailing32)
        fail("trailing_zeros_32", x32, 0, static_cast<uint64_t>(dralix::portable::trailing_zeros_32(x32)),
             static_cast<uint64_t>(trailing32));
}

void check_byte_swaps(uint64_t x) {
    uint64_t want = 0;
    for (int i = 0; i < 8; ++i) want |= ((x >> (8 * i)) & 0xFF) << (8 * (7 - i));
    if (dralix::portable::byte_swap_64(x) != want || dralix::byte_swap_64(x) != want || __builtin_bswap64(x) != want)
        fail("byte_swap_64", x, 0, dralix::portable::byte_swap_64(x), want);
    const auto x32 = static_cast<uint32_t>(x);
    uint32_t want32 = 0;
    for (int i = 0; i < 4; ++i) want32 |= ((x32 >> (8 * i)) & 0xFFu) << (8 * (3 - i));
    if (dralix::portable::byte_swap_32(x32) != want32 || dralix::byte_swap_32(x32) != want32 ||
        __builtin_bswap32(x32) != want32)
        fail("byte_swap_32", x32, 0, dralix::portable::byte_swap_32(x32), want32);
}

}  // namespace

int main() {
    for (uint64_t a : EDGES)
        for (uint64_t b : EDGES) check_product(a, b);
    for (int i = 0; i < 1000000; ++i) check_product(any_magnitude(), any_magnitude());

    for (uint64_t a : EDGES)
        for (uint64_t b : EDGES) {
            check_operators((Native128{a} << 64) | b, (Native128{b} << 64) | a);
            check_operators(Native128{a}, Native128{b} << 64);
        }
    for (int i = 0; i < 20000; ++i)
        check_operators((Native128{any_magnitude()} << 64) | next(), (Native128{any_magnitude()} << 64) | next());

    // Every pair of 8-bit values; the wider types at their boundaries and at random.
    for (unsigned a = 0; a < 256; ++a)
        for (unsigned b = 0; b < 256; ++b) check_overflow<uint8_t>(static_cast<uint8_t>(a), static_cast<uint8_t>(b));
    check_overflow_boundaries<uint16_t>();
    check_overflow_boundaries<uint32_t>();
    check_overflow_boundaries<uint64_t>();

    // Each single bit, with every bit below it set (the leading count unchanged, the trailing one
    // zero) and every bit above it (the other way round).
    for (int bit = 0; bit < 64; ++bit) {
        const uint64_t one = uint64_t{1} << bit;
        check_bit_counts(one);
        check_bit_counts(one | (one - 1));
        check_bit_counts(one | ~(one - 1));
    }
    for (int i = 0; i < 1000000; ++i) {
        if (uint64_t x = any_magnitude()) check_bit_counts(x);
    }

    for (uint64_t x : EDGES) check_byte_swaps(x);
    check_byte_swaps(0x0102030405060708u);
    for (int i = 0; i < 1000000; ++i) check_byte_swaps(next());

    if (failures) {
        std::printf("%d failures\n", failures);
        return 1;
    }
    std::printf("compiler layer: every road agrees with the builtins\n");
    return 0;
}
