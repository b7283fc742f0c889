#include "de/fast_decimal.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "compiler/compiler.h"
#include "de/digits_value.h"
#include "de/input_cursor.h"

namespace dralix {

namespace {

constexpr uint64_t INFINITY_BITS = 0x7FF0000000000000u;
constexpr uint64_t SIGN_BIT = 0x8000000000000000u;

// With w < 10^19: w * 10^q < 10^(19 + q) <= 10^-324 from here down, below 2^-1075 (half the
// smallest subnormal, 2.47e-324), so the value rounds to zero. The truncated case is covered too,
// since w + 1 <= 10^19.
constexpr int64_t ZERO_FROM_EXPONENT = -343;
// With w >= 1: w * 10^q >= 10^309 > 2^1024 from here on.
constexpr int64_t OVERFLOW_FROM_EXPONENT = 309;

// 5^n for n = 0 ... 27; 5^27 < 2^64 < 5^28.
constexpr std::array<uint64_t, 28> POW5 = [] {
    std::array<uint64_t, 28> table{};
    table[0] = 1;
    for (size_t n = 1; n < table.size(); ++n) table[n] = table[n - 1] * 5;
    return table;
}();

// Whether w * 10^q, q < 0, is a dyadic fraction: 10^q = 5^q * 2^q, so when 5^-q divides w. A w
// below 2^64 has at most 27 factors 5.
bool divisible_by_pow5(uint64_t w, int64_t q) noexcept { return q < 0 && q >= -27 && w % POW5[-q] == 0; }

// Digits are read eight at a time as one little-endian word, the first digit in its lowest byte.
static_assert(std::endian::native == std::endian::little);

uint64_t load_word(const unsigned char* p) noexcept {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// The bytes from p (p < end) as a word, those at or beyond `end` read as zero (not a digit).
// Nothing outside the text [begin, end) is read: near its end, the word comes from the last eight
// bytes of the text, shifted down.
uint64_t load_within(const unsigned char* p, const unsigned char* begin, const unsigned char* end) noexcept {
    const size_t left = static_cast<size_t>(end - p);
    if (left >= 8) return load_word(p);
    if (end - begin >= 8) return load_word(end - 8) >> (8 * (8 - left));
    // A text shorter than eight bytes: overlapping loads cover the bytes left, each landing where
    // it belongs (the overlap ORs a byte with itself).
    if (left >= 4) {
        uint32_t low, high;
        std::memcpy(&low, p, sizeof low);
        std::memcpy(&high, end - 4, sizeof high);
        return low | (static_cast<uint64_t>(high) << (8 * (left - 4)));
    }
    return p[0] | (static_cast<uint64_t>(p[left / 2]) << (8 * (left / 2))) |
           (static_cast<uint64_t>(p[left - 1]) << (8 * (left - 1)));
}

// The bytes of `word` that are not digits, as nonzero bytes. The text is a checked number, so its
// bytes are digits (0x30 ... 0x39), ".", "+", "-" (0x2B ... 0x2E), "e", "E" (0x65, 0x45), and the
// zeros standing for bytes past its end or a squeezed-out point: of these, exactly the digits
// have bit 4 set.
uint64_t non_digit_bytes(uint64_t word) noexcept { return ~word & 0x1010101010101010u; }

// The written exponent at p ("e" or "E", an optional sign, at least one digit), or 0 at the end.
int64_t read_exponent(const unsigned char* p, const unsigned char* end) noexcept {
    if (p == end) return 0;
    ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    int64_t exponent = 0;
    for (; p != end; ++p) exponent = std::min(exponent * 10 + (*p - '0'), EXPONENT_LIMIT);
    return negative ? -exponent : exponent;
}

double with_sign(uint64_t bits, bool negative) noexcept {
    bits |= negative ? SIGN_BIT : 0;
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Any number of digits, one at a time: the first 19 significant ones into w, the rest only
// tested for being nonzero.
DRALIX_NEVER_INLINE DecimalParts scan_long_decimal(const unsigned char* p, size_t length) noexcept {
    const unsigned char* const end = p + length;
    DecimalParts parts{0, 0, false, false};
    if (*p == '-') {
        parts.negative = true;
        ++p;
    }
    uint64_t w = 0;
    int kept = 0;       // significant digits in w
    int64_t scale = 0;  // power of ten owed by the digits' positions: +1 per integer digit not
                        // kept, -1 per fraction digit kept or skipped as a leading zero
    bool truncated = false;

    // The integer part is a lone "0" or starts with a nonzero digit, so no leading zero to skip.
    if (*p == '0') {
        ++p;
    } else {
        for (; p != end && is_digit(*p); ++p) {
            if (kept < SIGNIFICAND_DIGITS) {
                w = w * 10 + (*p - '0');
                ++kept;
            } else {
                ++scale;
                truncated |= *p != '0';
            }
        }
    }
    if (p != end && *p == '.') {
        ++p;
        if (kept == 0) {
            // 0.000ddd: the zeros only move the decimal point.
            for (; p != end && *p == '0'; ++p) --scale;
        }
        for (; p != end && is_digit(*p); ++p) {
            if (kept < SIGNIFICAND_DIGITS) {
                w = w * 10 + (*p - '0');
                ++kept;
                --scale;
            } else {
                truncated |= *p != '0';
            }
        }
    }
    parts.significand = w;
    parts.exponent = read_exponent(p, end) + scale;
    parts.truncated = truncated;
    return parts;
}

// Texts of at most 19 digits (leading zeros included), the common case, in one pass of words:
// each step takes the run of digits at the start of the next eight bytes. Where the run stops at
// the point, the point is squeezed out of the word and the run goes on with the digits after it,
// so a short number like "-131.6289" takes one step. Longer texts are read again by
// scan_long_decimal.
DRALIX_FORCE_INLINE DecimalParts scan_decimal_inlined(const unsigned char* text,
                                                      size_t length) noexcept {
    const unsigned char* const end = text + length;
    const unsigned char* p = text;
    const bool negative = *p == '-';
    p += negative;
    uint64_t w = 0;
    size_t digits = 0;
    const unsigned char* fraction = nullptr;  // the first digit after the point
    for (;;) {
        uint64_t word = load_within(p, text, end);
        uint64_t others = non_digit_bytes(word);
        size_t run = others ? static_cast<size_t>(trailing_zeros_64(others)) >> 3 : 8;
        size_t taken = run;  // bytes of the text this step consumes
        // The byte after the run comes from the word itself: past the text's end it reads as 0.
        if (run < 8 && !fraction && static_cast<unsigned char>(word >> (8 * run)) == '.') {
            // Bytes above the point move down one; the top byte becomes 0, not a digit, and the
            // next step starts after it. A digit always follows the point.
            const uint64_t below = (uint64_t{1} << (8 * run)) - 1;
            word = (word & below) | ((word >> 8) & ~below);
            fraction = p + run + 1;
            run = static_cast<size_t>(trailing_zeros_64(non_digit_bytes(word))) >> 3;
            taken = run + 1;
        }
        digits += run;
        if (digits > SIGNIFICAND_DIGITS) return scan_long_decimal(text, length);
        if (run != 0) w = w * POW10_U64[run] + leading_digits_value(word, static_cast<unsigned>(run));
        p += taken;
        if (p == end || taken != 8) break;
    }
    const int64_t fraction_digits = fraction ? p - fraction : 0;  // p: at the exponent or the end
    return DecimalParts{w, read_exponent(p, end) - fraction_digits, negative, false};
}

}  // namespace

DecimalParts scan_decimal(const unsigned char* text, size_t length) noexcept {
    return scan_decimal_inlined(text, length);
}

// Why the 192-bit product decides the rounding, and when it cannot.
//
// Let l = the leading zero count of w and W = w << l (bit 63 set), and let f = floor_log2_pow10(q)
// and T = floor(10^q * 2^(127 - f)) the table entry (bit 127 set). Write 10^q * 2^(127 - f) =
// T + e with 0 <= e < 1, e = 0 exactly for the entries that are exact (q = 0 ... 55). Then
//     w * 10^q = W * (T + e) * 2^(f - 127 - l),
// and the exact scaled value X = W * (T + e) lies in [P, P + W) with P = W * T, a 192-bit integer
// in [2^190, 2^192). Split P = H * 2^64 + L (H: upper 128 bits, L: lower 64).
//
// A double's 53-bit significand is H >> s with s = 74 + u, where u = 1 when H has bit 127 set, so
// that the significand has bit 52 set. Rounding to nearest looks at the round bit (bit s - 1 of H)
// and whether anything below it is nonzero. Let B = 2^(s - 1 + 64), the weight of the round bit in
// P: on each open interval (kB, (k + 1)B) the rounding is fixed (down for even k, up for odd k),
// and at X = kB it is exact (even k) or a tie (odd k). So the rounding of X equals what P tells
// whenever [P, P + W) stays within one [kB, (k + 1)B), i.e. unless r + W > B for the remainder
// r = P mod B. As W < 2^64, that needs every bit of H below the round bit to be one and
// L + W > 2^64: then the answer is left undecided. With an exact entry (e = 0) X = P and nothing
// is ever undecided.
//
// When decided: the round bit clear rounds down. The round bit set rounds up, except when X sits
// exactly on kB, a tie broken toward the even significand; that happens only with an exact entry
// and r = 0, because with e > 0 X = P + W * e is strictly above P.
//
// The value's scale: w * 10^q = P * 2^(f - 127 - l), so the significand H >> s stands for units of
// 2^(s + 64 + f - 127 - l). For s = 74 + u that is 2^(11 + u + f - l), i.e. the biased exponent
// field E = 1086 + u + f - l (a double is (2^52 + F) * 2^(E - 1075)).
bool round_scaled_product(uint64_t w, int q, uint64_t* bits) noexcept {
    const Pow10Significand& t = pow10_significand(q);
    const bool exact = q >= POW10_EXACT_MIN_EXPONENT && q <= POW10_EXACT_MAX_EXPONENT;
    const int l = leading_zeros_64(w);
    // The exponent below is at least this: from 1 on the value is normal whatever the product.
    if (q < NORMAL_PRODUCT_MIN_EXPONENT && 1086 + floor_log2_pow10(q) - l < 1) return false;
    if (!exact && round_upper_product(w, q, bits)) [[likely]] return true;
    const uint64_t scaled_w = w << l;
    const Uint128 upper = mul_64x64_128(scaled_w, t.high);
    const Uint128 lower = mul_64x64_128(scaled_w, t.low);
    // P = upper * 2^64 + lower < 2^192, so H cannot overflow.
    const Uint128 high = upper + (lower >> 64);
    const uint64_t low = lower_64(lower);
    const int u = static_cast<int>(lower_64(high >> 127));

    // At least 1 (checked above): a normal result. Never above 1086 + 1 + 1023 for the q <= 308
    // asked for.
    const int exponent = 1086 + u + floor_log2_pow10(q) - l;
    const int shift = 74 + u;
    const Uint128 below_mask = (Uint128{1} << (shift - 1)) - 1;
    const Uint128 below = high & below_mask;
    // L + W > 2^64, for W > 0: L > 2^64 - W.
    if (!exact && below == below_mask && low > uint64_t{0} - scaled_w) return false;

    const uint64_t significand = static_cast<uint64_t>(high >> shift);
    const bool round_bit = static_cast<bool>((high >> (shift - 1)) & 1);
    const bool up = round_bit && (!exact || below != 0 || low != 0 || (significand & 1));
    // Adding the significand (bit 52 set for normals) to (E - 1) << 52 gives the encoding; a
    // rounding carry to 2^53 moves into the exponent field, and the largest finite double
    // rounding up becomes infinity's pattern.
    *bits = (static_cast<uint64_t>(exponent - 1) << 52) + significand + up;
    return true;
}

FastConversion convert_by_product(uint64_t w, int64_t q, bool negative, bool truncated,
                                  double* result) noexcept {
    if (q >= OVERFLOW_FROM_EXPONENT) return FastConversion::Overflow;
    if (q <= ZERO_FROM_EXPONENT) {
        *result = with_sign(0, negative);
        return FastConversion::Done;
    }
    if (q < POW10_MIN_EXPONENT) return FastConversion::Undecided;

    uint64_t bits;
    if (!round_scaled_product(w, static_cast<int>(q), &bits)) {
        if (truncated || !divisible_by_pow5(w, q)) return FastConversion::Undecided;
        // w * 10^q = (w / 5^-q) * 2^q exactly: converting the 64-bit quotient rounds once, to
        // nearest even, and the power of two is exact (the value is far from the subnormals).
        // This catches the exactly representable values and exact ties, which sit on a rounding
        // boundary that the rounded-down 10^q always misses from below.
        const double value = static_cast<double>(w / POW5[-q]) / static_cast<double>(uint64_t{1} << -q);
        *result = negative ? -value : value;
        return FastConversion::Done;
    }
    if (bits > INFINITY_BITS) bits = INFINITY_BITS;
    if (truncated) {
        // The value lies strictly between w * 10^q and (w + 1) * 10^q (w + 1 <= 10^19 fits), and
        // rounding is monotonic: when both ends round alike, so does everything between them.
        uint64_t upper_bits;
        if (!round_scaled_product(w + 1, static_cast<int>(q), &upper_bits)) return FastConversion::Undecided;
        if (upper_bits > INFINITY_BITS) upper_bits = INFINITY_BITS;
        if (upper_bits != bits) return FastConversion::Undecided;
    }
    if (bits == INFINITY_BITS) return FastConversion::Overflow;
    *result = with_sign(bits, negative);
    return FastConversion::Done;
}

FastConversion fast_decimal_to_double(const unsigned char* text, size_t length, double* result) noexcept {
    // The scanned parts are not kept: holding them across the conversion for the rare undecided
    // case made every call store them to the stack, and the copy-out reload them wider than
    // stored (a store-forwarding stall). Whoever needs them scans again.
    const DecimalParts parts = scan_decimal_inlined(text, length);
    return convert_decimal(parts.significand, parts.exponent, parts.negative, parts.truncated, result);
}

}  // namespace dralix
