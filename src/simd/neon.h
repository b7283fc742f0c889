#pragma once
// The vector vocabulary on NEON, which every aarch64 processor has. Chosen by simd/instruction_set.h
// (nothing else includes it); simd/sse2.h is its twin, operation for operation. NEON has no byte
// bit mask like pmovmskb: a mask is instead the flags narrowed to four bits per byte (shrn by 4,
// one instruction), from which positions are as cheap to take.
#include <arm_neon.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "simd/byte_mask.h"

namespace dralix::simd {

// ---- Sixteen bytes. Comparisons give flags: 0xFF where the test holds, 0x00 elsewhere.

struct Block {
    uint8x16_t v;
};

// Four bits per byte.
using ByteMask = ByteMaskOf<uint64_t, 4>;

inline Block load(const unsigned char* p) noexcept { return {vld1q_u8(p)}; }
inline void store(void* p, Block b) noexcept { vst1q_u8(static_cast<uint8_t*>(p), b.v); }
inline Block splat(unsigned char c) noexcept { return {vdupq_n_u8(c)}; }

inline Block operator==(Block a, Block b) noexcept { return {vceqq_u8(a.v, b.v)}; }
inline Block operator|(Block a, Block b) noexcept { return {vorrq_u8(a.v, b.v)}; }
inline Block operator&(Block a, Block b) noexcept { return {vandq_u8(a.v, b.v)}; }
// a and not b.
inline Block and_not(Block a, Block b) noexcept { return {vbicq_u8(a.v, b.v)}; }

// Bytes below `bound` (at least 1), unsigned.
inline Block below(Block a, unsigned char bound) noexcept { return {vcltq_u8(a.v, vdupq_n_u8(bound))}; }
// Bytes below `bound` read as signed (-128 ... 127).
inline Block below_signed(Block a, signed char bound) noexcept {
    return {vcltq_s8(vreinterpretq_s8_u8(a.v), vdupq_n_s8(bound))};
}
inline Block max(Block a, Block b) noexcept { return {vmaxq_u8(a.v, b.v)}; }
// Each byte's bits moved n places (0 < n < 8); bits that leave a byte are dropped.
template <int n>
inline Block shift_left(Block a) noexcept { return {vshlq_n_u8(a.v, n)}; }
template <int n>
inline Block shift_right(Block a) noexcept { return {vshrq_n_u8(a.v, n)}; }
// Byte i + n at byte i (0 < n < 16), zeros after the last.
template <int n>
inline Block next_bytes(Block a) noexcept { return {vextq_u8(a.v, vdupq_n_u8(0), n)}; }

// The greatest byte of the block.
inline unsigned max_byte(Block a) noexcept { return vmaxvq_u8(a.v); }

inline ByteMask mask(Block flags) noexcept {
    return {vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(flags.v), 4)), 0)};
}
// The bytes above 0x7F: negative as signed bytes.
inline ByteMask high_bytes(Block a) noexcept { return mask({vcltzq_s8(vreinterpretq_s8_u8(a.v))}); }

// Bytes 0 ... 7 and 8 ... 15 as little-endian words.
inline uint64_t lower_half(Block a) noexcept { return vgetq_lane_u64(vreinterpretq_u64_u8(a.v), 0); }
inline uint64_t upper_half(Block a) noexcept { return vgetq_lane_u64(vreinterpretq_u64_u8(a.v), 1); }

// Counts flagged bytes over many blocks: the flags as ones, summed pairwise into two 64-bit lanes,
// which cannot overflow.
struct ByteCounter {
    uint64x2_t sums = vdupq_n_u64(0);
    void add(Block flags) noexcept { sums = vpadalq_u32(sums, vpaddlq_u16(vpaddlq_u8(vshrq_n_u8(flags.v, 7)))); }
    size_t total() const noexcept { return static_cast<size_t>(vaddvq_u64(sums)); }
};

// The sixteen bytes as sixteen units of 1, 2 or 4 bytes, zero-extended, at out[0, 16): an
// interleaving store with zero bytes writes them in one instruction.
template <class Unit>
inline void store_widened(Unit* out, Block b) noexcept {
    auto* bytes = reinterpret_cast<uint8_t*>(out);
    const uint8x16_t zero = vdupq_n_u8(0);
    if constexpr (sizeof(Unit) == 1) {
        vst1q_u8(bytes, b.v);
    } else if constexpr (sizeof(Unit) == 2) {
        vst2q_u8(bytes, (uint8x16x2_t{{b.v, zero}}));
    } else {
        vst4q_u8(bytes, (uint8x16x4_t{{b.v, zero, zero, zero}}));
    }
}

// Sixteen units of two bytes at out[0, 16): the low byte of unit i is byte i of `low`, the high
// byte byte i of `high`; an interleaving store.
inline void store_planes(uint16_t* out, Block low, Block high) noexcept {
    vst2q_u8(reinterpret_cast<uint8_t*>(out), (uint8x16x2_t{{low.v, high.v}}));
}
// Sixteen units of four bytes at out[0, 16): bytes 0, 1 and 2 of unit i are byte i of `low`,
// `middle` and `top`; byte 3 is zero.
inline void store_planes(uint32_t* out, Block low, Block middle, Block top) noexcept {
    vst4q_u8(reinterpret_cast<uint8_t*>(out), (uint8x16x4_t{{low.v, middle.v, top.v, vdupq_n_u8(0)}}));
}

// The eight bytes p[0, 8) as eight units of 2 or 4 bytes, zero-extended, at out[0, 8).
template <class Unit>
inline void store_widened8(Unit* out, const unsigned char* p) noexcept {
    static_assert(sizeof(Unit) == 2 || sizeof(Unit) == 4);
    auto* bytes = reinterpret_cast<uint8_t*>(out);
    const uint8x8_t low = vld1_u8(p);
    const uint8x8_t zero = vdup_n_u8(0);
    if constexpr (sizeof(Unit) == 2) {
        vst2_u8(bytes, (uint8x8x2_t{{low, zero}}));
    } else {
        vst4_u8(bytes, (uint8x8x4_t{{low, zero, zero, zero}}));
    }
}

// ---- Eight 16-bit and four 32-bit lanes, for the UTF-8 sequence steps. Comparisons give lanes
// of all ones or zero.

struct Lanes16 {
    uint16x8_t v;
};
struct Lanes32 {
    uint32x4_t v;
};

// p[0, 8) as the four low lanes (little-endian), the others zero.
inline Lanes16 load_four16(const unsigned char* p) noexcept {
    return {vcombine_u16(vreinterpret_u16_u8(vld1_u8(p)), vdup_n_u16(0))};
}
inline Lanes16 splat16(uint16_t c) noexcept { return {vdupq_n_u16(c)}; }
inline Lanes16 operator&(Lanes16 a, Lanes16 b) noexcept { return {vandq_u16(a.v, b.v)}; }
inline Lanes16 operator|(Lanes16 a, Lanes16 b) noexcept { return {vorrq_u16(a.v, b.v)}; }
inline Lanes16 operator==(Lanes16 a, Lanes16 b) noexcept { return {vceqq_u16(a.v, b.v)}; }
// a and not b.
inline Lanes16 and_not(Lanes16 a, Lanes16 b) noexcept { return {vbicq_u16(a.v, b.v)}; }
template <int n>
inline Lanes16 shift_left(Lanes16 a) noexcept { return {vshlq_n_u16(a.v, n)}; }
template <int n>
inline Lanes16 shift_right(Lanes16 a) noexcept { return {vshrq_n_u16(a.v, n)}; }
// Whether the four low lanes all hold flags that are set.
inline bool all_four(Lanes16 flags) noexcept {
    return vget_lane_u64(vreinterpret_u64_u16(vget_low_u16(flags.v)), 0) == ~uint64_t{0};
}
// For lane values below 0x8000, as on SSE2.
inline Lanes16 operator>(Lanes16 a, Lanes16 b) noexcept { return {vcgtq_u16(a.v, b.v)}; }

// Bytes 0 ... 7 and 8 ... 15 of a block as eight lanes, zero-extended.
inline Lanes16 widen_low(Block b) noexcept { return {vmovl_u8(vget_low_u8(b.v))}; }
inline Lanes16 widen_high(Block b) noexcept { return {vmovl_high_u8(b.v)}; }
// All eight lanes at out[0, 8).
inline void store(uint16_t* out, Lanes16 lanes) noexcept { vst1q_u16(out, lanes.v); }
// Eight 32-bit values at out[0, 8), the lanes of `low` their lower halves, those of `high` their
// upper: an interleaving store.
inline void store_joined(uint32_t* out, Lanes16 low, Lanes16 high) noexcept {
    vst2q_u16(reinterpret_cast<uint16_t*>(out), (uint16x8x2_t{{low.v, high.v}}));
}

// The four low lanes as units of 1, 2 or 4 bytes at out[0, 4); the values must fit the unit.
template <class Unit>
inline void store_four(Unit* out, Lanes16 lanes) noexcept {
    if constexpr (sizeof(Unit) == 1) {
        uint32_t bytes = vget_lane_u32(vreinterpret_u32_u8(vmovn_u16(lanes.v)), 0);
        std::memcpy(out, &bytes, 4);
    } else if constexpr (sizeof(Unit) == 2) {
        vst1_u16(reinterpret_cast<uint16_t*>(out), vget_low_u16(lanes.v));
    } else {
        vst1q_u32(reinterpret_cast<uint32_t*>(out), vmovl_u16(vget_low_u16(lanes.v)));
    }
}

// The comparisons < and > hold for lane values below 2^31, where signed and unsigned agree.
// p[0, 16) as four little-endian lanes.
inline Lanes32 load32(const void* p) noexcept { return {vld1q_u32(static_cast<const uint32_t*>(p))}; }
inline Lanes32 splat32(uint32_t c) noexcept { return {vdupq_n_u32(c)}; }
inline Lanes32 operator&(Lanes32 a, Lanes32 b) noexcept { return {vandq_u32(a.v, b.v)}; }
inline Lanes32 operator|(Lanes32 a, Lanes32 b) noexcept { return {vorrq_u32(a.v, b.v)}; }
inline Lanes32 operator==(Lanes32 a, Lanes32 b) noexcept { return {vceqq_u32(a.v, b.v)}; }
inline Lanes32 operator<(Lanes32 a, Lanes32 b) noexcept { return {vcltq_u32(a.v, b.v)}; }
inline Lanes32 operator>(Lanes32 a, Lanes32 b) noexcept { return {vcgtq_u32(a.v, b.v)}; }
inline Lanes32 and_not(Lanes32 a, Lanes32 b) noexcept { return {vbicq_u32(a.v, b.v)}; }
template <int n>
inline Lanes32 shift_left(Lanes32 a) noexcept { return {vshlq_n_u32(a.v, n)}; }
template <int n>
inline Lanes32 shift_right(Lanes32 a) noexcept { return {vshrq_n_u32(a.v, n)}; }
inline bool all_four(Lanes32 flags) noexcept { return vminvq_u32(flags.v) == ~uint32_t{0}; }
inline void store(uint32_t* out, Lanes32 lanes) noexcept { vst1q_u32(out, lanes.v); }

// Values below 0x10000 to the four low 16-bit lanes.
inline Lanes16 narrow(Lanes32 lanes) noexcept { return {vcombine_u16(vmovn_u32(lanes.v), vdup_n_u16(0))}; }

// ---- Digit groups: the decimal digits of upper and lower (both below 10^8) as byte values 0 ... 9,
// the most significant of upper first. The splits of eight_digit_values (ser/eight_digits.h), both
// words at once, laid out in text order from the start so no byte reversal follows.
inline Block sixteen_digit_values(uint32_t upper, uint32_t lower) noexcept {
    const uint32x2_t eights = vcreate_u32((uint64_t{lower} << 32) | upper);
    // y / 10^4 as divide_by_10000 (y * 109951163 < 2^64 in a 64-bit lane), and y mod 10^4.
    const uint32x2_t high = vmovn_u64(vshrq_n_u64(vmull_n_u32(eights, 109951163), 40));
    const uint32x2_t low = vmls_n_u32(eights, high, 10000);
    // One value of 0 ... 9999 per 32-bit lane, the higher group of each word first.
    const uint32x4_t quads = vcombine_u32(vzip1_u32(high, low), vzip2_u32(high, low));
    // y / 100 = (y * 5243) >> 19 for y < 10^4; the pair (y / 100, y mod 100) as two 16-bit lanes.
    const uint32x4_t hundreds = vshrq_n_u32(vmulq_n_u32(quads, 5243), 19);
    const uint32x4_t below = vmlsq_n_u32(quads, hundreds, 100);
    const uint16x8_t pairs = vreinterpretq_u16_u32(vsliq_n_u32(hundreds, below, 16));
    // p / 10 = (p * 103) >> 10 for p < 100; the digit pair (p / 10, p mod 10) as two bytes.
    const uint16x8_t tens = vshrq_n_u16(vmulq_n_u16(pairs, 103), 10);
    const uint16x8_t ones = vmlsq_n_u16(pairs, tens, 10);
    return {vreinterpretq_u8_u16(vsliq_n_u16(tens, ones, 8))};
}

}  // namespace dralix::simd
