#include "de/decimal_to_double.h"

#include <charconv>
#include <cstdint>
#include <system_error>

#include "de/input_cursor.h"

namespace dralix {

namespace {

// Whether the magnitude of a nonzero number's text is at least 1, judged from the position of its
// first significant digit and its exponent. from_chars reports overflow and underflow alike as
// result_out_of_range; both only happen far from 1 (beyond 1.7e308 or below 2.5e-324), so this
// coarse test tells them apart without a second conversion.
bool magnitude_at_least_one(const unsigned char* p, const unsigned char* end) noexcept {
    if (*p == '-') ++p;
    // Decimal exponent of the first significant digit, before the written exponent is applied.
    int64_t lead;
    if (*p != '0') {
        const unsigned char* digits = p;
        while (p != end && is_digit(*p)) ++p;
        lead = static_cast<int64_t>(p - digits) - 1;
    } else {
        ++p;
        if (p == end || *p != '.') return false;  // an integer part of 0 and no fraction: zero
        ++p;
        const unsigned char* fraction = p;
        while (p != end && *p == '0') ++p;
        if (p == end || !is_digit(*p)) return false;  // every digit is zero
        lead = -(static_cast<int64_t>(p - fraction) + 1);
    }
    while (p != end && *p != 'e' && *p != 'E') ++p;
    int64_t exponent = 0;
    if (p != end) {
        ++p;
        bool negative = *p == '-';
        if (*p == '+' || *p == '-') ++p;
        // Saturating: any exponent beyond a billion settles the question on its own, since the
        // digit count (and so `lead`) is bounded by the input's length.
        for (; p != end; ++p) {
            if (exponent < 1000000000) exponent = exponent * 10 + (*p - '0');
        }
        if (negative) exponent = -exponent;
    }
    if (lead > 1000000000) lead = 1000000000;
    if (lead < -1000000000) lead = -1000000000;
    return lead + exponent >= 0;
}

}  // namespace

bool decimal_to_double(const unsigned char* text, size_t length, double* result) noexcept {
    const char* first = reinterpret_cast<const char*>(text);
    double value = 0.0;
    std::from_chars_result r = std::from_chars(first, first + length, value, std::chars_format::general);
    if (r.ec == std::errc()) {
        *result = value;
        return true;
    }
    // result_out_of_range: the nearest double is infinite, or it is zero (every subnormal is
    // returned normally, so a range error below 1 means the value rounds to zero).
    if (magnitude_at_least_one(text, text + length)) return false;
    *result = text[0] == '-' ? -0.0 : 0.0;
    return true;
}

}  // namespace dralix
