#pragma once
// Which bytes of a 16-byte block passed a test, as an integer: the form a scan takes positions
// from. Each architecture makes it its own cheapest way (simd/sse2.h: one bit per byte, from
// pmovmskb; simd/neon.h: four bits per byte, from a narrowing shift), so the operations below are
// written for any number of bits per byte, all of them set for a flagged byte.
#include <bit>
#include <cstddef>
#include <cstdint>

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
    // The position of the first flagged byte, or 16 when none is: no branch on whether there is one.
    size_t first_or_end() const noexcept {
        if constexpr (WIDTH < static_cast<int>(8 * sizeof(Bits))) {
            return static_cast<size_t>(std::countr_zero(static_cast<Bits>(bits | (Bits{1} << WIDTH)))) / bits_per_byte;
        } else {
            return static_cast<size_t>(std::countr_zero(bits)) / bits_per_byte;  // all 16 bytes' bits when none
        }
    }
    // The flagged bytes that lie before the first byte flagged in `stop` (all of them when `stop`
    // flags none): `stop & -stop` is the lowest bit of stop alone.
    ByteMaskOf before(ByteMaskOf stop) const noexcept {
        return {static_cast<Bits>(bits & ((stop.bits & (Bits{0} - stop.bits)) - 1))};
    }
    ByteMaskOf operator~() const noexcept { return {static_cast<Bits>(~bits & ALL)}; }
    ByteMaskOf operator&(ByteMaskOf other) const noexcept { return {static_cast<Bits>(bits & other.bits)}; }
    ByteMaskOf operator|(ByteMaskOf other) const noexcept { return {static_cast<Bits>(bits | other.bits)}; }
    bool operator==(const ByteMaskOf&) const noexcept = default;
    // Each flag moved n bytes later in the block (0 <= n < 16); those that leave it are dropped.
    ByteMaskOf later(int n) const noexcept { return {static_cast<Bits>((bits << (n * bits_per_byte)) & ALL)}; }
    // The bytes whose bits are set in `pattern` (bit i for byte i) flagged.
    static constexpr ByteMaskOf of(unsigned pattern) noexcept {
        Bits b = 0;
        for (int i = 0; i < 16; ++i)
            if (pattern & (1u << i)) b = static_cast<Bits>(b | (((Bits{1} << bits_per_byte) - 1) << (i * bits_per_byte)));
        return {b};
    }
    // Bytes 0 ... n - 1 flagged (0 <= n <= 16).
    static ByteMaskOf first_bytes(int n) noexcept {
        return {static_cast<Bits>(n == 0 ? Bits{0} : ALL >> ((16 - n) * bits_per_byte))};
    }
    // The flags of bytes 8 * half ... 8 * half + 7 as the eight low bits (half is 0 or 1).
    unsigned eight(int half) const noexcept {
        if constexpr (bits_per_byte == 1) {
            return static_cast<unsigned>(bits >> (8 * half)) & 0xFF;
        } else {
            static_assert(bits_per_byte == 4);
            // One bit per byte, four apart, gathered in three steps.
            uint64_t x = (static_cast<uint64_t>(bits) >> (32 * half)) & 0x11111111u;
            x = (x | (x >> 3)) & 0x03030303u;
            x = (x | (x >> 6)) & 0x000F000Fu;
            return static_cast<unsigned>(x | (x >> 12)) & 0xFF;
        }
    }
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
