#pragma once
// Which bytes of a 16-byte block passed a test, as an integer: the form a scan takes positions
// from. Each architecture makes it its own cheapest way (simd/sse2.h: one bit per byte, from
// pmovmskb; simd/neon.h: four bits per byte, from a narrowing shift), so the operations below are
// written for any number of bits per byte, all of them set for a flagged byte.
#include <bit>
#include <cstddef>

#include "compiler/compiler.h"

namespace dralix::simd {

template <class Bits, int bits_per_byte>
struct ByteMaskOf {
    static constexpr int WIDTH = 16 * bits_per_byte;  // used bits, from bit 0
    static_assert(WIDTH <= static_cast<int>(8 * sizeof(Bits)));
    static constexpr Bits ALL = WIDTH == 8 * sizeof(Bits) ? ~Bits{0} : (Bits{1} << (WIDTH % (8 * sizeof(Bits)))) - 1;

    Bits bits;

    bool any() const noexcept { return bits != 0; }
    // The position of the first flagged byte; any() must hold.
    size_t first() const noexcept { return static_cast<size_t>(std::countr_zero(bits)) / bits_per_byte; }
    // The flagged bytes that lie before the first byte flagged in `stop` (all of them when `stop`
    // flags none): `stop & -stop` is the lowest bit of stop alone.
    ByteMaskOf before(ByteMaskOf stop) const noexcept {
        return {static_cast<Bits>(bits & ((stop.bits & (Bits{0} - stop.bits)) - 1))};
    }
    ByteMaskOf operator~() const noexcept { return {static_cast<Bits>(~bits & ALL)}; }
    // How many bytes at the top of the block (byte 15 downwards) are flagged before the first
    // one that is not: the complement moved to the top, then its leading zeros.
    int top_run() const noexcept {
        const Bits clear = static_cast<Bits>(~(bits << (8 * sizeof(Bits) - WIDTH)));
        if constexpr (WIDTH < 8 * sizeof(Bits)) {
            // The bits moved in from below are set in the complement, so it is never zero: the
            // builtins, undefined for zero, need no test for it.
            if constexpr (sizeof(Bits) <= sizeof(unsigned))
                return leading_zeros_32(clear) / bits_per_byte;
            else
                return leading_zeros_64(clear) / bits_per_byte;
        } else {
            return std::countl_zero(clear) / bits_per_byte;
        }
    }
};

}  // namespace dralix::simd
