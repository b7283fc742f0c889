#include "de/decimal_to_double.h"

#include <Python.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "compiler/compiler.h"
#include "de/fast_decimal.h"

namespace dralix {

namespace {

// Significant digits handed to the interpreter's conversion. Every rounding boundary of binary64
// (a midpoint between neighbouring doubles, the overflow threshold among them) is odd * 2^j with
// odd < 2^54 and j >= -1075. For j >= 0 it is an integer below 2^1024 (at most 309 digits); for
// j < 0 it is odd * 5^-j / 10^-j, with at most as many significant digits as 2^54 * 5^1075, 768.
// Cut after KEPT_DIGITS digits D, a text with a nonzero tail lies strictly inside (D, D + u), u the
// unit of D's last digit. A boundary inside would have its first digit no higher than D's and at
// most 768 digits, so it would be a multiple of u: there is none. Hence D followed by one more
// digit 1 rounds exactly like the whole text, however long, and the copy has a fixed bound.
constexpr int KEPT_DIGITS = 800;

// Sign, the digits, the sticky digit, "e", the exponent's sign and at most 19 digits, NUL.
constexpr size_t TEXT_CAPACITY = 1 + KEPT_DIGITS + 1 + 1 + 1 + 19 + 1;

[[noreturn]] DRALIX_COLD void broken_invariant(const char* what) noexcept {
    std::fprintf(stderr, "dralix: internal error in the number reader: %s\n", what);
    std::abort();
}

char* write_exponent(char* out, int64_t exponent) noexcept {
    uint64_t magnitude = static_cast<uint64_t>(exponent);
    if (exponent < 0) {
        *out++ = '-';
        magnitude = uint64_t{0} - magnitude;
    }
    char digits[20];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    while (count != 0) *out++ = digits[--count];
    return out;
}

// The numbers the fast paths leave: ties and near-ties hidden beyond 19 digits, products too close
// to a rounding boundary, and exponents below the power table (subnormal results). The text is
// rewritten as at most KEPT_DIGITS + 1 significant digits and an exponent, NUL-terminated on the
// stack, for the interpreter's correctly rounded (David Gay) conversion.
DRALIX_COLD DRALIX_NEVER_INLINE DecimalConversion convert_exactly(const unsigned char* p, size_t length,
                                                                  const DecimalParts& parts,
                                                                  double* result) noexcept {
    const unsigned char* const end = p + length;
    char text[TEXT_CAPACITY];
    char* out = text;
    if (*p == '-') *out++ = static_cast<char>(*p++);
    int kept = 0;
    bool tail = false;
    for (; p != end && (*p | 0x20) != 'e'; ++p) {
        if (*p == '.' || (kept == 0 && *p == '0')) continue;
        if (kept < KEPT_DIGITS) {
            *out++ = static_cast<char>(*p);
            ++kept;
        } else if (*p != '0') {
            tail = true;
            break;
        }
    }
    // parts.exponent scales the first min(kept, 19) digits; each further digit kept takes one off.
    // The fast paths settle every exponent far from the double range, so this stays small.
    int64_t exponent = parts.exponent - (kept > SIGNIFICAND_DIGITS ? kept - SIGNIFICAND_DIGITS : 0);
    if (tail) {
        *out++ = '1';
        --exponent;
    }
    *out++ = 'e';
    out = write_exponent(out, exponent);
    *out = '\0';

    // Without an overflow exception, overflow gives +-HUGE_VAL and sets nothing. The only failure
    // left for such a text is memory for the conversion's big integers.
    const double value = PyOS_string_to_double(text, nullptr, nullptr);
    if (value == -1.0 && PyErr_Occurred()) {
        if (!PyErr_ExceptionMatches(PyExc_MemoryError)) broken_invariant("a well-formed number was refused");
        PyErr_Clear();
        return DecimalConversion::NoMemory;
    }
    if (std::isinf(value)) return DecimalConversion::Overflow;
    *result = value;
    return DecimalConversion::Ok;
}

}  // namespace

DecimalConversion decimal_to_double_exactly(const unsigned char* text, size_t length, double* result) noexcept {
    return convert_exactly(text, length, scan_decimal(text, length), result);
}

}  // namespace dralix
