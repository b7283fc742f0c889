// The float writer without Python: the layout table, the one-product fast path against the full
// search (random doubles, random short decimals, every exponent's boundaries), and round trip plus
// shortness through strtod for every subnormal shape and each exponent's boundaries.
#undef NDEBUG
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>

#include "ser/float_format.cpp"
#include "ser/float_tables.cpp"
#include "ser/shortest_decimal.cpp"

using namespace dralix;

namespace {

// Shared by the checks below through report; main turns a nonzero count into the exit status.
int failures = 0;

// Copies the object bytes, so sign, exponent and fraction fields arrive unchanged; a numeric cast
// would convert the value instead.
double from_bits(uint64_t bits) {
    double x;
    std::memcpy(&x, &bits, 8);
    return x;
}

uint64_t bits_of(double x) {
    uint64_t bits;
    std::memcpy(&bits, &x, 8);
    return bits;
}

void report(const char* what, double x, const char* detail = "") {
    // The count rises before the limit is tested, so failures beyond the thirtieth still fail the
    // run while staying silent.
    if (++failures <= 30) std::printf("FAIL %s: %a (%016" PRIx64 ") %s\n", what, x, bits_of(x), detail);
}

struct Row {
    double value;
    const char* text;
};

void check_layout_table() {
    // The rows pin where the layout switches: 0.00001 and 9999999999999998.0 are still plain,
    // while 1e-6 and 1e+16 take an exponent, with a plus sign when positive and no zero padding.
    const Row rows[] = {
        {1.0, "1.0"},
        {-1.0, "-1.0"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {0.1, "0.1"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1.5, "1.5"},
        {100.0, "100.0"},
        {123.456, "123.456"},
        {1.0 / 3, "0.3333333333333333"},
        {1e15, "1000000000000000.0"},
        {1e15 + 0.3, "1000000000000000.2"},
        {9007199254740992.0, "9007199254740992.0"},
        {1e16, "1e+16"},
        {18014398509481984.0, "1.8014398509481984e+16"},
        {12345678901234567.0, "1.2345678901234568e+16"},
        {1e21, "1e+21"},
        {1.2345678901234568e+20, "1.2345678901234568e+20"},
        {1e100, "1e+100"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {-std::numeric_limits<double>::max(), "-1.7976931348623157e+308"},
        {1e-5, "0.00001"},
        {1.5e-5, "0.000015"},
        {1.234e-5, "0.00001234"},
        {-1.2345678901234568e-5, "-0.000012345678901234568"},  // the longest plain form
        {1e-6, "1e-6"},
        {-2.5e-8, "-2.5e-8"},
        {1e-100, "1e-100"},
        {std::numeric_limits<double>::min(), "2.2250738585072014e-308"},
        {-1.2345678901234567e-308, "-1.2345678901234567e-308"},  // the longest text, 24 bytes
        {55559078416864064.0, "5.555907841686406e+16"},  // 16 digits at an included end point
        {1644414799729711.25, "1644414799729711.2"},     // a tie, resolved to the even digit
        {1.5e-323, "1.5e-323"},
        {1e-323, "1e-323"},
        {5e-324, "5e-324"},
        {9999999999999998.0, "9999999999999998.0"},  // 16 digits, decimal exponent 15
        {99999999999999984.0, "9.999999999999998e+16"},
        {123456.0, "123456.0"},
        {0.001, "0.001"},
        {1e-7, "1e-7"},
        {1e22, "1e+22"},
        {1e23, "1e+23"},
        {5e-310, "5e-310"},
    };
    for (const Row& row : rows) {
        char text[FLOAT_TEXT_MAX + 8];
        std::memset(text, '#', sizeof text);
        const size_t n = format_float(row.value, text);
        // This must precede the terminator below: a text of exactly FLOAT_TEXT_MAX bytes puts its
        // terminator on the very byte tested here.
        if (n > FLOAT_TEXT_MAX || text[FLOAT_TEXT_MAX] != '#') report("wrote past FLOAT_TEXT_MAX", row.value);
        text[n] = '\0';
        if (std::strcmp(text, row.text) != 0) report("layout", row.value, text);
    }
}

void compare_paths(double x) {
    DecimalFloat fast;
    // A false return means the fast path declined x, which leaves nothing to compare.
    if (!fast_decimal_of(x, fast)) return;
    const DecimalFloat full = full_decimal_of(x);
    if (fast.significand != full.significand || fast.exponent != full.exponent) report("fast path", x);
}

// Reads back to x, and no decimal with one digit fewer does.
void check_round_trip(double x) {
    char text[FLOAT_TEXT_MAX + 1];
    text[format_float(x, text)] = '\0';
    if (std::strtod(text, nullptr) != x) return report("round trip", x, text);
    const DecimalFloat d = decimal_of(x);
    uint64_t s = d.significand;
    int k = d.exponent;
    // Trailing zeros are dropped so that s holds just the digits that count. A zero significand
    // would never leave this loop, so callers keep zero out.
    while (s % 10 == 0) {
        s /= 10;
        ++k;
    }
    if (s < 10) return;
    // These two bracket the value on the grid one digit coarser, and any other decimal there lies
    // farther away. For 0.30000000000000004, s is 30000000000000004 and k is -17, so
    // 3000000000000000e-16 and 3000000000000001e-16 are tried, and neither may read back to x.
    for (uint64_t shorter : {s / 10, s / 10 + 1}) {
        char candidate[48];
        std::snprintf(candidate, sizeof candidate, "%" PRIu64 "e%d", shorter, k + 1);
        if (std::strtod(candidate, nullptr) == x) report("not shortest", x, candidate);
    }
}

void check_random_doubles(std::mt19937_64& rng, int count) {
    for (int i = 0; i < count; ++i) {
        const uint64_t bits = rng();
        const int biased = static_cast<int>((bits >> 52) & 0x7FF);
        // Keeps normal doubles with a nonzero fraction. A zero fraction is a power of two, where
        // the gap to the next lower double is generally half the gap above.
        if (biased == 0 || biased == 0x7FF || (bits & (HIDDEN_BIT - 1)) == 0) continue;
        compare_paths(from_bits(bits));
    }
}

// Short decimals sit near multiples of ten at the search's position, where the shorter candidate
// and the interval's end points decide.
void check_short_decimals(std::mt19937_64& rng, int count) {
    char text[48];
    for (int i = 0; i < count; ++i) {
        const int digits = 1 + static_cast<int>(rng() % 17);
        uint64_t limit = 1;
        for (int j = 0; j < digits; ++j) limit *= 10;
        // Exponents run from -330 to 299, so with up to 17 digits some texts overflow to infinity
        // and others underflow to zero; both are skipped below.
        const int exponent = static_cast<int>(rng() % 630) - 330;
        std::snprintf(text, sizeof text, "%" PRIu64 "e%d", rng() % limit, exponent);
        const double x = std::strtod(text, nullptr);
        if (!std::isfinite(x) || x == 0) continue;
        const int biased = static_cast<int>((bits_of(x) >> 52) & 0x7FF);
        // Subnormals and powers of two skip the path comparison but can still reach the round
        // trip.
        if (biased != 0 && (bits_of(x) & (HIDDEN_BIT - 1)) != 0) compare_paths(x);
        if (i % 16 == 0) check_round_trip(x);
    }
}

void check_exponent_boundaries() {
    // Both ends of the fraction range and its middle, each with close neighbours.
    const uint64_t fractions[] = {0, 1, 2, 3, 4, 5, uint64_t{1} << 51, (uint64_t{1} << 51) + 1,
                                  HIDDEN_BIT - 3, HIDDEN_BIT - 2, HIDDEN_BIT - 1};
    // Stops before 0x7FF, the exponent of infinities and NaNs; 0 brings in the subnormals.
    for (uint64_t biased = 0; biased < 0x7FF; ++biased) {
        for (uint64_t fraction : fractions) {
            if (biased == 0 && fraction == 0) continue;
            const double x = from_bits(biased << 52 | fraction);
            if (biased != 0 && fraction != 0) compare_paths(x);
            check_round_trip(x);
            check_round_trip(-x);
        }
    }
}

void check_subnormals(std::mt19937_64& rng) {
    for (uint64_t fraction = 1; fraction <= 100000; ++fraction) check_round_trip(from_bits(fraction));
    for (int shift = 0; shift < 52; ++shift) {
        check_round_trip(from_bits(uint64_t{1} << shift));
        // All ones below the shift, such as 7 for shift 3. Shift 0 would give zero, so the added
        // term makes it 1.
        check_round_trip(from_bits((uint64_t{1} << shift) - 1 + (shift == 0)));
    }
    // The remainder plus one covers 1 to HIDDEN_BIT - 1, every nonzero subnormal fraction.
    for (int i = 0; i < 200000; ++i) check_round_trip(from_bits(1 + rng() % (HIDDEN_BIT - 1)));
}

}  // namespace

int main() {
    // The fixed seed repeats the same inputs each run. The checks draw from this one generator in
    // turn, so reordering them or changing a count changes what later ones see.
    std::mt19937_64 rng(20261215);
    check_layout_table();
    check_exponent_boundaries();
    check_subnormals(rng);
    check_short_decimals(rng, 3000000);
    check_random_doubles(rng, 20000000);
    std::printf("%s\n", failures ? "FAILED" : "ok");
    return failures ? 1 : 0;
}
