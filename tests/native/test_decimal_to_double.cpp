// The interpreter-free part of decimal-to-double:
// - floor_log2_pow10 against exact powers of ten over the whole table and beyond, and every table
//   entry against the exponent it implies (floor(10^q * 2^(127 - f)), exact where the header says);
// - scan_decimal on rows of texts;
// - fast_decimal_to_double against the C library's strtod (correctly rounded on glibc) on random
//   texts: every decided result bit for bit, and undecided ones rare.
#undef NDEBUG
#include <cassert>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "de/fast_decimal.cpp"
#include "ser/float_tables.cpp"

using namespace dralix;

namespace {

int failures = 0;

void fail(const char* what, const char* detail) {
    if (++failures <= 20) std::printf("FAIL %s: %s\n", what, detail);
}

// Unsigned integer of LIMBS 32-bit limbs, least significant first; 2^1536 holds every operand
// (10^342 < 2^1137, and 2^(127 - f) * 2^128 for f >= -1137).
class Big {
public:
    static constexpr int LIMBS = 48;
    explicit Big(uint64_t low = 0, uint64_t high = 0) noexcept {
        std::memset(limb_, 0, sizeof limb_);
        limb_[0] = static_cast<uint32_t>(low);
        limb_[1] = static_cast<uint32_t>(low >> 32);
        limb_[2] = static_cast<uint32_t>(high);
        limb_[3] = static_cast<uint32_t>(high >> 32);
    }
    static Big power_of_two(int e) noexcept {
        Big b;
        b.limb_[e / 32] = uint32_t{1} << (e % 32);
        return b;
    }
    Big& multiply(uint32_t factor) noexcept {
        uint64_t carry = 0;
        for (uint32_t& l : limb_) {
            carry += static_cast<uint64_t>(l) * factor;
            l = static_cast<uint32_t>(carry);
            carry >>= 32;
        }
        assert(carry == 0);
        return *this;
    }
    Big& shift_left(int bits) noexcept {
        for (int i = 0; i < bits; ++i) multiply(2);
        return *this;
    }
    int bit_length() const noexcept {
        for (int i = LIMBS - 1; i >= 0; --i)
            if (limb_[i]) return 32 * i + 32 - __builtin_clz(limb_[i]);
        return 0;
    }
    int compare(const Big& other) const noexcept {
        for (int i = LIMBS - 1; i >= 0; --i)
            if (limb_[i] != other.limb_[i]) return limb_[i] < other.limb_[i] ? -1 : 1;
        return 0;
    }

private:
    uint32_t limb_[LIMBS];
};

Big power_of_ten(int n) {
    Big b(1);
    for (int i = 0; i < n; ++i) b.multiply(10);
    return b;
}

// floor(log2 10^q): bit_length(10^q) - 1 for q >= 0; for q < 0, 10^-q is not a power of two, so
// floor(-log2 10^-q) = -ceil(log2 10^-q) = -bit_length(10^-q).
int exact_floor_log2_pow10(int q) {
    return q >= 0 ? power_of_ten(q).bit_length() - 1 : -power_of_ten(-q).bit_length();
}

void check_exponents_and_table() {
    char detail[96];
    // The table's range, and the exponents just below it that the fast path also meets.
    for (int q = -400; q <= POW10_MAX_EXPONENT + 20; ++q) {
        if (floor_log2_pow10(q) != exact_floor_log2_pow10(q)) {
            std::snprintf(detail, sizeof detail, "q=%d: %d, exactly %d", q, floor_log2_pow10(q),
                          exact_floor_log2_pow10(q));
            fail("floor_log2_pow10", detail);
        }
    }
    for (int q = POW10_MIN_EXPONENT; q <= POW10_MAX_EXPONENT; ++q) {
        const Pow10Significand& t = pow10_significand(q);
        const int f = floor_log2_pow10(q);
        // T <= 10^q * 2^(127 - f) < T + 1, both sides scaled to integers.
        Big entry(t.low, t.high), next(t.low + 1, t.high + (t.low + 1 == 0));
        Big power = q >= 0 ? power_of_ten(q) : Big::power_of_two(127 - f);
        if (q >= 0) {
            if (f >= 127) {
                entry.shift_left(f - 127);
                next.shift_left(f - 127);
            } else {
                power.shift_left(127 - f);
            }
        } else {
            for (int i = 0; i < -q; ++i) {
                entry.multiply(10);
                next.multiply(10);
            }
        }
        const bool exact = entry.compare(power) == 0;
        const bool bounded = entry.compare(power) <= 0 && power.compare(next) < 0;
        const bool said_exact = q >= POW10_EXACT_MIN_EXPONENT && q <= POW10_EXACT_MAX_EXPONENT;
        if (!bounded || exact != said_exact || !(t.high >> 63)) {
            std::snprintf(detail, sizeof detail, "q=%d bounded=%d exact=%d", q, bounded, exact);
            fail("table entry", detail);
        }
    }
}

struct ScanRow {
    const char* text;
    uint64_t significand;
    int64_t exponent;
    bool negative;
    bool truncated;
};

void check_scan() {
    const ScanRow rows[] = {
        {"0.0", 0, -1, false, false},
        {"-0e5", 0, 5, true, false},
        {"1.5", 15, -1, false, false},
        {"-0.00125", 125, -5, true, false},
        {"1E5", 1, 5, false, false},
        {"1e+05", 1, 5, false, false},
        {"12.5e-3", 125, -4, false, false},
        // Word boundaries of the one-pass scan: runs of 8 before the point or the exponent, texts
        // shorter than a word, 19 digits exactly (the most it takes) and 20 (read again digit by digit).
        {"12345678.5", 123456785, -1, false, false},
        {"-12345678.87654321", 1234567887654321, -8, true, false},
        {"12345678e5", 12345678, 5, false, false},
        {"1234567812345678E-5", 1234567812345678, -5, false, false},
        {"0.0001", 1, -4, false, false},
        {"-7.5", 75, -1, true, false},
        {"1234567890.123456789", 1234567890123456789u, -9, false, false},
        {"1234567890.1234567890", 1234567890123456789u, -9, false, false},
        {"1234567890123456789.5", 1234567890123456789u, 0, false, true},    // 20th digit dropped
        {"1234567890123456789.0", 1234567890123456789u, 0, false, false},   // a zero tail is exact
        {"12345678901234567890123", 1234567890123456789u, 4, false, true},  // integer digits scale up
        {"0.000000000000000000001234567890123456789", 1234567890123456789u, -39, false, false},
        {"9999999999999999999.9e0", 9999999999999999999u, 0, false, true},
        {"1.0e99999999999999999999999", 10, 100000000000000000 - 1, false, false},  // saturated
        {"1.0e-99999999999999999999999", 10, -100000000000000000 - 1, false, false},
        {"1.0e00000000000000000000000000001", 10, 0, false, false},  // leading zeros do not saturate
    };
    for (const ScanRow& row : rows) {
        const auto* text = reinterpret_cast<const unsigned char*>(row.text);
        const DecimalParts p = scan_decimal(text, std::strlen(row.text));
        if (p.significand != row.significand || p.exponent != row.exponent || p.negative != row.negative ||
            p.truncated != row.truncated) {
            char detail[160];
            std::snprintf(detail, sizeof detail, "%s: %llu e%lld neg=%d trunc=%d", row.text,
                          static_cast<unsigned long long>(p.significand), static_cast<long long>(p.exponent),
                          p.negative, p.truncated);
            fail("scan_decimal", detail);
        }
    }
}

int checked = 0;
int undecided = 0;
int undecided_in_table = 0;  // normal results, neither truncated nor below the table: only products near a boundary

void check_text(const char* text) {
    ++checked;
    double value = 0;
    DecimalParts parts;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    const FastConversion outcome = fast_decimal_to_double(bytes, std::strlen(text), &parts, &value);
    const double expected = std::strtod(text, nullptr);
    if (outcome == FastConversion::Undecided) {
        ++undecided;
        undecided_in_table +=
            !parts.truncated && parts.exponent >= POW10_MIN_EXPONENT && std::fabs(expected) >= DBL_MIN;
        return;
    }
    const bool overflow = expected == HUGE_VAL || expected == -HUGE_VAL;
    uint64_t got_bits, expected_bits;
    std::memcpy(&got_bits, &value, 8);
    std::memcpy(&expected_bits, &expected, 8);
    if ((outcome == FastConversion::Overflow) != overflow || (!overflow && got_bits != expected_bits)) {
        char detail[200];
        std::snprintf(detail, sizeof detail, "%s: got %016llx (%d), expected %016llx", text,
                      static_cast<unsigned long long>(got_bits), static_cast<int>(outcome),
                      static_cast<unsigned long long>(expected_bits));
        fail("fast_decimal_to_double", detail);
    }
}

void check_random_texts() {
    std::mt19937_64 rng(20261215);
    char text[128];
    for (int i = 0; i < 300000; ++i) {
        // A random finite double written with 1 to 25 significant digits.
        uint64_t bits = rng();
        double x;
        std::memcpy(&x, &bits, 8);
        if ((bits & INFINITY_BITS) == INFINITY_BITS) continue;
        std::snprintf(text, sizeof text, "%.*e", static_cast<int>(rng() % 25), x);
        check_text(text);
        // Random digit strings of 1 to 40 digits with exponents over the whole double range.
        char* out = text;
        if (rng() & 1) *out++ = '-';
        const int digits = 1 + static_cast<int>(rng() % 40);
        *out++ = static_cast<char>('1' + rng() % 9);
        *out++ = '.';
        for (int d = 1; d < digits; ++d) *out++ = static_cast<char>('0' + rng() % 10);
        if (digits == 1) *out++ = '0';
        std::snprintf(out, 16, "e%d", static_cast<int>(rng() % 680) - 345);
        check_text(text);
    }
    // Values on a rounding boundary with at most 19 digits: exactly representable binary
    // fractions written in full (m / 2^k) and ties between neighbours (n + 1/2 above 2^52). The
    // product with a rounded-down 10^-k lands just below them, where it must not decide.
    for (int i = 0; i < 100000; ++i) {
        const uint64_t m = (uint64_t{1} << 52) + rng() % (uint64_t{1} << 52);
        const int k = 1 + static_cast<int>(rng() % 3);
        std::snprintf(text, sizeof text, "%.*f", k, std::ldexp(static_cast<double>(m), -k));
        check_text(text);
        std::snprintf(text, sizeof text, "%llu.5", static_cast<unsigned long long>(m));
        check_text(text);
    }
    // Short decimals, the common case of data files: every one must be decided.
    const int before = undecided;
    for (int i = 0; i < 300000; ++i) {
        std::snprintf(text, sizeof text, "%.*f", static_cast<int>(rng() % 12),
                      static_cast<double>(static_cast<int64_t>(rng() % 4000000001u) - 2000000000) / 1e4);
        check_text(text);
    }
    if (undecided != before) fail("short decimals left undecided", "");
}

}  // namespace

int main() {
    check_exponents_and_table();
    check_scan();
    check_random_texts();
    std::printf("%d texts, %d undecided, %d of them with 19 digits or fewer inside the table\n", checked,
                undecided, undecided_in_table);
    // A product within 2^-64 of a rounding boundary: about never for texts that are not ties.
    if (undecided_in_table * 1000 > checked) fail("too many undecided", "");
    if (failures) {
        std::printf("%d failures\n", failures);
        return 1;
    }
    return 0;
}
