#pragma once
// Decimal text to binary64, correctly rounded (nearest, ties to even), for any number of digits
// and any exponent.
#include <cstddef>
#include <cstdint>

#include "de/fast_decimal.h"

namespace dralix {

enum class DecimalConversion : uint8_t {
    Ok,        // *result holds the nearest double (a subnormal, or a zero of the text's sign)
    Overflow,  // the value rounds beyond the largest finite double; *result untouched
    NoMemory,  // the arbitrary-precision conversion ran out of memory; no exception is left set
};

// The conversion of a text the fast paths leave undecided, kept out of line.
[[gnu::cold]] DecimalConversion decimal_to_double_exactly(const unsigned char* text, size_t length,
                                                       double* result) noexcept;

// `text` is a JSON number with a fraction or an exponent (grammar already checked), sign
// included; read in place. Almost every number is decided without the interpreter; the rest go to
// its correctly rounded conversion, so the caller must hold the interpreter lock. Inline, so that
// the number reader calls straight into the fast paths: one call per number instead of two.
inline DecimalConversion decimal_to_double(const unsigned char* text, size_t length, double* result) noexcept {
    switch (fast_decimal_to_double(text, length, result)) {
    case FastConversion::Done: return DecimalConversion::Ok;
    case FastConversion::Overflow: return DecimalConversion::Overflow;
    case FastConversion::Undecided: break;
    }
    return decimal_to_double_exactly(text, length, result);
}

}  // namespace dralix
