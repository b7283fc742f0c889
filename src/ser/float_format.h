#pragma once
// Shortest round-trip text of a finite double. Pure C++: no interpreter calls.
#include <cstddef>

#include "ser/shortest_decimal.h"

namespace dralix {

// The longest text is "-1.2345678901234567e-308": 24 bytes.
inline constexpr size_t FLOAT_TEXT_MAX = 24;

// Writes the text of finite x to out (room for FLOAT_TEXT_MAX bytes) and returns its length.
// The digits are the shortest that read back to x; plain notation for decimal exponents -5 to 15,
// exponent notation with a sign and no leading zeros otherwise ("1e-7", "1e+16").
size_t format_float(double x, char* out) noexcept;

// The digits and exponent format_float lays out, for finite non-zero x: S * 10^k with
// 10^16 <= S < 10^17 for subnormals, 10^15 <= S < 10^17 otherwise.
DecimalFloat decimal_of(double x) noexcept;

// For normal x with a non-zero fraction: the one-product estimate (false where it declines) and
// the full search it must agree with.
bool fast_decimal_of(double x, DecimalFloat& result) noexcept;
DecimalFloat full_decimal_of(double x) noexcept;

}  // namespace dralix
