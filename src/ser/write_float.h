#pragma once
// The float writer: a finite double as its shortest round-trip text; NaN and infinities fail.
#include <cstdint>
#include <cstring>
#include <optional>

#include "compiler/compiler.h"
#include "ser/encode_error.h"
#include "ser/float_format.h"
#include "ser/output_buffer.h"

namespace dralix {

// True for NaN and both infinities: the exponent field is all ones exactly when the high 32 bits,
// sign cleared, exceed those of the largest finite double (0x7FEFFFFF_FFFFFFFF).
inline bool is_non_finite(double x) noexcept {
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return (static_cast<uint32_t>(bits >> 32) & 0x7FFFFFFFU) > 0x7FEFFFFFU;
}

// Appends the text of x; nothing is written on failure (NonFinite or NoMemory).
[[nodiscard]] DRALIX_FORCE_INLINE std::optional<EncodeError> write_float(OutputBuffer& out, double x) noexcept {
    if (is_non_finite(x)) return EncodeError::NonFinite;
    // put_float's fixed-size stores may run past the text, never past FLOAT_WRITE_ROOM.
    if (!out.reserve(FLOAT_WRITE_ROOM)) return EncodeError::NoMemory;
    out.advance(put_float(x, out.tail()));
    return std::nullopt;
}

}  // namespace dralix
