#pragma once
// The vector vocabulary on SSE2, which every x86_64 processor has. Chosen by simd/instruction_set.h
// (nothing else includes it); simd/neon.h is its twin, operation for operation.
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "simd/byte_mask.h"

namespace dralix::simd {

// ---- Sixteen bytes. Comparisons give flags: 0xFF where the test holds, 0x00 elsewhere.

struct Block {
    __m128i v;
};

// One bit per byte, as pmovmskb gives it.
using ByteMask = ByteMaskOf<unsigned, 1>;

inline Block load(const unsigned char* p) noexcept { return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))}; }
inline void store(void* p, Block b) noexcept { _mm_storeu_si128(static_cast<__m128i*>(p), b.v); }
inline Block splat(unsigned char c) noexcept { return {_mm_set1_epi8(static_cast<char>(c))}; }

inline Block operator==(Block a, Block b) noexcept { return {_mm_cmpeq_epi8(a.v, b.v)}; }
inline Block operator|(Block a, Block b) noexcept { return {_mm_or_si128(a.v, b.v)}; }
inline Block operator&(Block a, Block b) noexcept { return {_mm_and_si128(a.v, b.v)}; }
// a and not b.
inline Block and_not(Block a, Block b) noexcept { return {_mm_andnot_si128(b.v, a.v)}; }

// Bytes below `bound` (at least 1), unsigned. SSE2 compares only signed bytes, but b < bound is
// max(b, bound - 1) == bound - 1.
inline Block below(Block a, unsigned char bound) noexcept {
    const __m128i top = _mm_set1_epi8(static_cast<char>(bound - 1));
    return {_mm_cmpeq_epi8(_mm_max_epu8(a.v, top), top)};
}
// Bytes below `bound` read as signed (-128 ... 127).
inline Block below_signed(Block a, signed char bound) noexcept { return {_mm_cmplt_epi8(a.v, _mm_set1_epi8(bound))}; }
inline Block max(Block a, Block b) noexcept { return {_mm_max_epu8(a.v, b.v)}; }
// Each byte's bits moved n places (0 < n < 8); bits that leave a byte are dropped. SSE2 shifts
// 16-bit lanes only: the bits moved in from the neighbouring byte are masked away.
template <int n>
inline Block shift_left(Block a) noexcept {
    return {_mm_and_si128(_mm_slli_epi16(a.v, n), _mm_set1_epi8(static_cast<char>((0xFF << n) & 0xFF)))};
}
template <int n>
inline Block shift_right(Block a) noexcept {
    return {_mm_and_si128(_mm_srli_epi16(a.v, n), _mm_set1_epi8(static_cast<char>(0xFF >> n)))};
}
// Byte i + n at byte i (0 < n < 16), zeros after the last.
template <int n>
inline Block next_bytes(Block a) noexcept { return {_mm_srli_si128(a.v, n)}; }

// The greatest byte of the block.
inline unsigned max_byte(Block a) noexcept {
    __m128i most = a.v;
    most = _mm_max_epu8(most, _mm_srli_si128(most, 8));
    most = _mm_max_epu8(most, _mm_srli_si128(most, 4));
    most = _mm_max_epu8(most, _mm_srli_si128(most, 2));
    most = _mm_max_epu8(most, _mm_srli_si128(most, 1));
    return static_cast<unsigned>(_mm_cvtsi128_si32(most)) & 0xFF;
}

inline ByteMask mask(Block flags) noexcept { return {static_cast<unsigned>(_mm_movemask_epi8(flags.v))}; }
// The bytes above 0x7F: their top bits are what pmovmskb gathers.
inline ByteMask high_bytes(Block a) noexcept { return {static_cast<unsigned>(_mm_movemask_epi8(a.v))}; }

// Bytes 0 ... 7 and 8 ... 15 as little-endian words.
inline uint64_t lower_half(Block a) noexcept { return static_cast<uint64_t>(_mm_cvtsi128_si64(a.v)); }
inline uint64_t upper_half(Block a) noexcept {
    return static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(a.v, a.v)));
}

// Counts flagged bytes over many blocks: psadbw sums each half's flags (as ones) into a 64-bit
// lane, which cannot overflow.
struct ByteCounter {
    __m128i sums = _mm_setzero_si128();
    void add(Block flags) noexcept {
        sums = _mm_add_epi64(sums, _mm_sad_epu8(_mm_and_si128(flags.v, _mm_set1_epi8(1)), _mm_setzero_si128()));
    }
    size_t total() const noexcept {
        return static_cast<size_t>(_mm_cvtsi128_si64(sums)) +
               static_cast<size_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
    }
};

// The sixteen bytes as sixteen units of 1, 2 or 4 bytes, zero-extended, at out[0, 16).
template <class Unit>
inline void store_widened(Unit* out, Block b) noexcept {
    if constexpr (sizeof(Unit) == 1) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), b.v);
    } else {
        __m128i zero = _mm_setzero_si128();
        __m128i low = _mm_unpacklo_epi8(b.v, zero);
        __m128i high = _mm_unpackhi_epi8(b.v, zero);
        if constexpr (sizeof(Unit) == 2) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), low);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), high);
        } else {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(low, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4), _mm_unpackhi_epi16(low, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpacklo_epi16(high, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 12), _mm_unpackhi_epi16(high, zero));
        }
    }
}

// Sixteen units of two bytes at out[0, 16): the low byte of unit i is byte i of `low`, the high
// byte byte i of `high`.
inline void store_planes(uint16_t* out, Block low, Block high) noexcept {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(low.v, high.v));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(low.v, high.v));
}
// Sixteen units of four bytes at out[0, 16): bytes 0, 1 and 2 of unit i are byte i of `low`,
// `middle` and `top`; byte 3 is zero.
inline void store_planes(uint32_t* out, Block low, Block middle, Block top) noexcept {
    const __m128i zero = _mm_setzero_si128();
    const __m128i pairs0 = _mm_unpacklo_epi8(low.v, middle.v), pairs1 = _mm_unpackhi_epi8(low.v, middle.v);
    const __m128i tops0 = _mm_unpacklo_epi8(top.v, zero), tops1 = _mm_unpackhi_epi8(top.v, zero);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(pairs0, tops0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4), _mm_unpackhi_epi16(pairs0, tops0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpacklo_epi16(pairs1, tops1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 12), _mm_unpackhi_epi16(pairs1, tops1));
}

// The eight bytes p[0, 8) as eight units of 2 or 4 bytes, zero-extended, at out[0, 8).
template <class Unit>
inline void store_widened8(Unit* out, const unsigned char* p) noexcept {
    static_assert(sizeof(Unit) == 2 || sizeof(Unit) == 4);
    const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    const __m128i wide = _mm_unpacklo_epi8(bytes, _mm_setzero_si128());
    if constexpr (sizeof(Unit) == 2) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), wide);
    } else {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(wide, _mm_setzero_si128()));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4), _mm_unpackhi_epi16(wide, _mm_setzero_si128()));
    }
}

// ---- Eight 16-bit and four 32-bit lanes, for the UTF-8 sequence steps. Comparisons give lanes
// of all ones or zero.

struct Lanes16 {
    __m128i v;
};
struct Lanes32 {
    __m128i v;
};

// p[0, 8) as the four low lanes (little-endian), the others zero.
inline Lanes16 load_four16(const unsigned char* p) noexcept { return {_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))}; }
inline Lanes16 splat16(uint16_t c) noexcept { return {_mm_set1_epi16(static_cast<short>(c))}; }
inline Lanes16 operator&(Lanes16 a, Lanes16 b) noexcept { return {_mm_and_si128(a.v, b.v)}; }
inline Lanes16 operator|(Lanes16 a, Lanes16 b) noexcept { return {_mm_or_si128(a.v, b.v)}; }
inline Lanes16 operator==(Lanes16 a, Lanes16 b) noexcept { return {_mm_cmpeq_epi16(a.v, b.v)}; }
// a and not b.
inline Lanes16 and_not(Lanes16 a, Lanes16 b) noexcept { return {_mm_andnot_si128(b.v, a.v)}; }
template <int n>
inline Lanes16 shift_left(Lanes16 a) noexcept { return {_mm_slli_epi16(a.v, n)}; }
template <int n>
inline Lanes16 shift_right(Lanes16 a) noexcept { return {_mm_srli_epi16(a.v, n)}; }
// Whether the four low lanes all hold flags that are set.
inline bool all_four(Lanes16 flags) noexcept { return (_mm_movemask_epi8(flags.v) & 0xFF) == 0xFF; }
// For lane values below 0x8000, where signed and unsigned agree.
inline Lanes16 operator>(Lanes16 a, Lanes16 b) noexcept { return {_mm_cmpgt_epi16(a.v, b.v)}; }

// Bytes 0 ... 7 and 8 ... 15 of a block as eight lanes, zero-extended.
inline Lanes16 widen_low(Block b) noexcept { return {_mm_unpacklo_epi8(b.v, _mm_setzero_si128())}; }
inline Lanes16 widen_high(Block b) noexcept { return {_mm_unpackhi_epi8(b.v, _mm_setzero_si128())}; }
// All eight lanes at out[0, 8).
inline void store(uint16_t* out, Lanes16 lanes) noexcept { _mm_storeu_si128(reinterpret_cast<__m128i*>(out), lanes.v); }
// Eight 32-bit values at out[0, 8), the lanes of `low` their lower halves, those of `high` their upper.
inline void store_joined(uint32_t* out, Lanes16 low, Lanes16 high) noexcept {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(low.v, high.v));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4), _mm_unpackhi_epi16(low.v, high.v));
}

// The four low lanes as units of 1, 2 or 4 bytes at out[0, 4); the values must fit the unit.
template <class Unit>
inline void store_four(Unit* out, Lanes16 lanes) noexcept {
    if constexpr (sizeof(Unit) == 1) {
        uint32_t bytes = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(lanes.v, lanes.v)));
        std::memcpy(out, &bytes, 4);
    } else if constexpr (sizeof(Unit) == 2) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), lanes.v);
    } else {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(lanes.v, _mm_setzero_si128()));
    }
}

// The comparisons < and > hold for lane values below 2^31, where signed and unsigned agree.
// p[0, 16) as four little-endian lanes.
inline Lanes32 load32(const void* p) noexcept { return {_mm_loadu_si128(static_cast<const __m128i*>(p))}; }
inline Lanes32 splat32(uint32_t c) noexcept { return {_mm_set1_epi32(static_cast<int>(c))}; }
inline Lanes32 operator&(Lanes32 a, Lanes32 b) noexcept { return {_mm_and_si128(a.v, b.v)}; }
inline Lanes32 operator|(Lanes32 a, Lanes32 b) noexcept { return {_mm_or_si128(a.v, b.v)}; }
inline Lanes32 operator==(Lanes32 a, Lanes32 b) noexcept { return {_mm_cmpeq_epi32(a.v, b.v)}; }
inline Lanes32 operator<(Lanes32 a, Lanes32 b) noexcept { return {_mm_cmplt_epi32(a.v, b.v)}; }
inline Lanes32 operator>(Lanes32 a, Lanes32 b) noexcept { return {_mm_cmpgt_epi32(a.v, b.v)}; }
inline Lanes32 and_not(Lanes32 a, Lanes32 b) noexcept { return {_mm_andnot_si128(b.v, a.v)}; }
template <int n>
inline Lanes32 shift_left(Lanes32 a) noexcept { return {_mm_slli_epi32(a.v, n)}; }
template <int n>
inline Lanes32 shift_right(Lanes32 a) noexcept { return {_mm_srli_epi32(a.v, n)}; }
inline bool all_four(Lanes32 flags) noexcept { return _mm_movemask_epi8(flags.v) == 0xFFFF; }
inline void store(uint32_t* out, Lanes32 lanes) noexcept { _mm_storeu_si128(reinterpret_cast<__m128i*>(out), lanes.v); }

// Values below 0x10000 to the four low 16-bit lanes. SSE2 packs only with signed saturation: the
// values moved down by 0x8000 saturate nothing, and the 16-bit results are moved back.
inline Lanes16 narrow(Lanes32 lanes) noexcept {
    __m128i packed = _mm_packs_epi32(_mm_sub_epi32(lanes.v, _mm_set1_epi32(0x8000)), _mm_setzero_si128());
    return {_mm_xor_si128(packed, _mm_set1_epi16(static_cast<short>(0x8000)))};
}

// ---- Digit groups: the decimal digits of upper and lower (both below 10^8) as byte values 0 ... 9,
// the most significant of upper first. The splits of eight_digit_values (ser/eight_digits.h), both
// words at once, laid out in text order from the start so no byte reversal follows.
inline Block sixteen_digit_values(uint32_t upper, uint32_t lower) noexcept {
    const __m128i eights = _mm_set_epi64x(lower, upper);
    // 64-bit lanes: y / 10^4 (as divide_by_10000) and y mod 10^4, then one value of 0 ... 9999 per
    // 32-bit lane, the higher group first.
    const __m128i high = _mm_srli_epi64(_mm_mul_epu32(eights, _mm_set1_epi64x(109951163)), 40);
    const __m128i low = _mm_sub_epi64(eights, _mm_mul_epu32(high, _mm_set1_epi64x(10000)));
    const __m128i quads = _mm_or_si128(high, _mm_slli_epi64(low, 32));
    // Each 32-bit lane y < 10^4 holds y in its lower 16 bits: y / 100 = (y * 5243) >> 19 from the
    // high half of the 16-bit product; y mod 100 moves to the upper 16 bits.
    const __m128i hundreds = _mm_srli_epi16(_mm_mulhi_epu16(quads, _mm_set1_epi32(5243)), 3);
    const __m128i below = _mm_sub_epi16(quads, _mm_mullo_epi16(hundreds, _mm_set1_epi32(100)));
    const __m128i pairs = _mm_or_si128(hundreds, _mm_slli_epi32(below, 16));
    // Each 16-bit lane p < 100: p / 10 = (p * 103) >> 10 = (p * 6592) >> 16; p mod 10 to the
    // upper byte.
    const __m128i tens = _mm_mulhi_epu16(pairs, _mm_set1_epi16(103 << 6));
    const __m128i ones = _mm_sub_epi16(pairs, _mm_mullo_epi16(tens, _mm_set1_epi16(10)));
    return {_mm_or_si128(tens, _mm_slli_epi16(ones, 8))};
}

}  // namespace dralix::simd
