#include "ser/shortest_decimal.h"

#include <cstdio>
#include <cstdlib>

#include "compiler/compiler.h"
#include "ser/float_tables.h"

namespace dralix {

namespace {

[[noreturn]] DRALIX_COLD void broken_invariant(const char* what) noexcept {
    std::fprintf(stderr, "dralix: internal error in the float writer: %s\n", what);
    std::abort();
}

// Unsigned integer of up to LIMBS 32-bit limbs, least significant first. The largest operand of
// compare_scaled_exact is below 2^64 * 2^1076 (a 64-bit factor shifted by the largest binary
// exponent difference) or 2^64 * 5^324, both far below 2^1536.
class ExactInteger {
public:
    explicit ExactInteger(uint64_t value) noexcept {
        limb_[0] = static_cast<uint32_t>(value);
        limb_[1] = static_cast<uint32_t>(value >> 32);
        size_ = 2;
    }

    void multiply(uint32_t factor) noexcept {
        uint64_t carry = 0;
        for (int i = 0; i < size_; ++i) {
            const uint64_t t = uint64_t{limb_[i]} * factor + carry;
            limb_[i] = static_cast<uint32_t>(t);
            carry = t >> 32;
        }
        if (carry != 0) push(static_cast<uint32_t>(carry));
    }

    void multiply_pow5(int n) noexcept {
        constexpr uint32_t POW5_13 = 1220703125;  // the largest power of five below 2^32
        for (; n >= 13; n -= 13) multiply(POW5_13);
        uint32_t rest = 1;
        for (; n > 0; --n) rest *= 5;
        multiply(rest);
    }

    void shift_left(int n) noexcept {
        const int words = n / 32, bits = n % 32;
        if (size_ + words + 1 > LIMBS) broken_invariant("exact comparison operand too large");
        for (int i = size_ - 1; i >= 0; --i) limb_[i + words] = limb_[i];
        for (int i = 0; i < words; ++i) limb_[i] = 0;
        size_ += words;
        if (bits != 0) {
            uint32_t carry = 0;
            for (int i = words; i < size_; ++i) {
                const uint32_t next = limb_[i] >> (32 - bits);
                limb_[i] = (limb_[i] << bits) | carry;
                carry = next;
            }
            if (carry != 0) push(carry);
        }
    }

    friend int compare(const ExactInteger& a, const ExactInteger& b) noexcept {
        const int n = a.size_ > b.size_ ? a.size_ : b.size_;
        for (int i = n - 1; i >= 0; --i) {
            const uint32_t x = a.limb(i), y = b.limb(i);
            if (x != y) return x < y ? -1 : 1;
        }
        return 0;
    }

private:
    static constexpr int LIMBS = 48;

    uint32_t limb(int i) const noexcept { return i < size_ ? limb_[i] : 0; }
    void push(uint32_t value) noexcept {
        if (size_ == LIMBS) broken_invariant("exact comparison operand too large");
        limb_[size_++] = value;
    }

    uint32_t limb_[LIMBS];
    int size_;
};

struct Product192 {
    uint64_t high;
    uint64_t middle;
    uint64_t low;
};

inline Product192 multiply(uint64_t x, const Pow10Significand& g) noexcept {
    const Uint128 low = mul_64x64_128(x, g.low);
    const Uint128 high = mul_64x64_128(x, g.high) + (low >> 64);
    return {upper_64(high), lower_64(high), lower_64(low)};
}

// The values c * 2^e2 * 10^-k for one decimal position, on the scale where the table entry g for
// 10^-k lines up with c << h: the exact value X satisfies X * 2^128 = (c << h) * G with
// G = 10^-k * 2^s real and g = floor(G). So X * 2^128 lies in [P, P + (c << h)) for P = (c << h) * g,
// and equals P when the entry is exact.
class ScaledValues {
public:
    ScaledValues(int e2, int k) noexcept
        : e2_(e2),
          k_(k),
          h_(pow10_shift(e2, k)),
          g_(pow10_significand(-k)),
          exact_(-k >= POW10_EXACT_MIN_EXPONENT && -k <= POW10_EXACT_MAX_EXPONENT) {}

    struct Scaled {
        uint64_t c;
        Product192 p;
    };

    // c < 2^59 keeps c << h within 64 bits (h <= 4).
    Scaled scale(uint64_t c) const noexcept {
        assert(c < uint64_t{1} << 59);
        return {c, multiply(c << h_, g_)};
    }

    // Sign of X - t, exact: decided from P when the uncertainty band [P, P + (c << h)) lies on one
    // side of t * 2^128, otherwise with multi-word integers.
    int compare(const Scaled& x, uint64_t t) const noexcept {
        if (exact_) {
            if (x.p.high != t) return x.p.high < t ? -1 : 1;
            return (x.p.middle | x.p.low) != 0 ? 1 : 0;
        }
        if (x.p.high >= t) return 1;  // X * 2^128 > P >= t * 2^128 (G exceeds g)
        if (x.p.high + 1 < t) return -1;
        // P lies just below t * 2^128; X is below t when the band's top P + (c << h) does not pass it.
        const Uint128 rest = (Uint128{x.p.middle} << 64) | x.p.low;
        const Uint128 width = Uint128{x.c << h_};
        if (width - 1 <= ~rest) return -1;
        return compare_scaled_exact(x.c, e2_, k_, t);
    }

private:
    int e2_;
    int k_;
    int h_;
    const Pow10Significand& g_;
    bool exact_;
};

}  // namespace

int compare_scaled_exact(uint64_t c, int e2, int k, uint64_t t) noexcept {
    // c * 2^e2 * 10^-k = c * 5^q * 2^(e2 + q) with q = -k; move each factor to the side where it
    // is an integer.
    const int q = -k;
    ExactInteger left(c), right(t);
    if (q >= 0) {
        left.multiply_pow5(q);
    } else {
        right.multiply_pow5(-q);
    }
    const int shift = e2 + q;
    if (shift >= 0) {
        left.shift_left(shift);
    } else {
        right.shift_left(-shift);
    }
    return compare(left, right);
}

DecimalFloat shortest_decimal(uint64_t m, int e2, bool regular) noexcept {
    assert(m != 0 && m < uint64_t{1} << 53);
    const int k = regular ? floor_log10_pow2(e2) : floor_log10_three_quarters_pow2(e2);
    const ScaledValues scaled(e2, k);

    // Four units per unit of v = m * 2^e2 * 10^-k. The rounding interval reaches half the gap to
    // each neighbouring double: 2 units up, and 2 units down, or 1 when the double below is twice
    // as near (powers of two).
    const uint64_t cb = m << 2;
    const auto v = scaled.scale(cb);
    const auto lower = scaled.scale(cb - (regular ? 2 : 1));
    const auto upper = scaled.scale(cb + 2);
    // A decimal halfway between two doubles reads back as the one with the even significand.
    const bool closed = m % 2 == 0;
    const auto reaches_down_to = [&](uint64_t t) {
        const int c = scaled.compare(lower, 4 * t);
        return closed ? c <= 0 : c < 0;
    };
    const auto reaches_up_to = [&](uint64_t t) {
        const int c = scaled.compare(upper, 4 * t);
        return closed ? c >= 0 : c > 0;
    };

    // s = floor(v); P's top word can fall one unit short when X sits just at or above 4(s + 1).
    uint64_t s = v.p.high >> 2;
    if (scaled.compare(v, 4 * (s + 1)) >= 0) ++s;

    // One digit shorter: the interval is less than ten units wide, so at most one multiple of ten
    // lies in it, and any shorter form is that multiple.
    const uint64_t sp = s / 10 * 10, tp = sp + 10;
    const bool sp_in = reaches_down_to(sp), tp_in = reaches_up_to(tp);
    if (sp_in != tp_in) return {sp_in ? sp : tp, k};

    // Full length: s <= v < s + 1, so only s can fall below the interval and only s + 1 above it.
    const bool s_in = reaches_down_to(s), t_in = reaches_up_to(s + 1);
    if (s_in != t_in) return {s_in ? s : s + 1, k};
    const int side = scaled.compare(v, 4 * s + 2);
    return {side < 0 || (side == 0 && s % 2 == 0) ? s : s + 1, k};
}

}  // namespace dralix
