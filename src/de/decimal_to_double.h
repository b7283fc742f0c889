#pragma once
// Decimal text to binary64, correctly rounded (nearest, ties to even), for any number of digits
// and any exponent.
#include <cstddef>

namespace dralix {

// `text` is a JSON number with a fraction or an exponent (grammar already checked), sign
// included; read in place. Stores the nearest double (a subnormal or a zero of the text's sign
// when the value underflows) and returns true, or returns false when the value rounds beyond the
// largest finite double.
bool decimal_to_double(const unsigned char* text, size_t length, double* result) noexcept;

}  // namespace dralix
