#pragma once
// Decimal text to binary64, correctly rounded (nearest, ties to even), for any number of digits
// and any exponent.
#include <cstddef>
#include <cstdint>

#include "compiler/compiler.h"
#include "de/fast_decimal.h"

namespace dralix {

enum class DecimalConversion : uint8_t {
    Ok,        // *result holds the nearest double (a subnormal, or a zero of the text's sign)
    Overflow,  // the value rounds beyond the largest finite double; *result untouched
    NoMemory,  // the arbitrary-precision conversion ran out of memory; no exception is left set
};

// `text` is a JSON number with a fraction or an exponent (grammar already checked), sign
// included, that the fast paths (fast_decimal.h) left undecided; read in place. It goes to the
// interpreter's correctly rounded conversion, so the caller must hold the interpreter lock. Out of
// line and cold: the fast paths decide nearly every number.
DRALIX_COLD DecimalConversion decimal_to_double_exactly(const unsigned char* text, size_t length,
                                                     double* result) noexcept;

}  // namespace dralix
