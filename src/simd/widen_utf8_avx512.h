#pragma once
// UTF-8 into the code units of a str (1, 2 or 4 bytes each), 64 bytes a step, for processors
// with AVX-512 and its byte-permute and compress instructions (VBMI, VBMI2;
// compiler/cpu_features.h).
//
// The step is the sixteen-byte one of simd/widen_utf8.h four times as wide, with two moves that
// change its cost: VBMI2 compresses the code points of the bytes that start a character to the
// front of a register in one instruction, where the narrower roads go through tables, and masked
// loads and stores read only the text's bytes and write only the units that belong to it, so the
// end of a text and the end of a str need no copies into and out of staging blocks. Branches
// are few and predictable: one for a block of 64 ASCII bytes, one for the validation, one for
// the room; runs of CJK text and the words between spaces take the same road.
#include <bit>
#include <cstddef>
#include <cstdint>

#include "compiler/cpu_features.h"

#if defined(DRALIX_SIMD_AVX512)
namespace dralix::simd {

namespace avx512_detail {

// Byte i of a permute by this index is byte i + 1 of its input (byte 63 wraps to byte 0, where
// only a character cut by the block's end would look, and such a character is left for the next
// step).
DRALIX_TARGET_AVX512 inline __m512i next_byte_index() noexcept {
    alignas(64) uint8_t index[64];
    for (int i = 0; i < 64; ++i) index[i] = static_cast<uint8_t>((i + 1) & 63);
    return _mm512_load_si512(index);
}

// The first n bits set (0 <= n <= 64): bzhi keeps every bit when its index is 64.
DRALIX_TARGET_AVX512 inline uint64_t first_bits(size_t n) noexcept {
    return _bzhi_u64(~uint64_t{0}, static_cast<unsigned>(n));
}

// The bytes of a block that lie in a text of `left` bytes (any number). A branch, taken only at
// a text's last block: bzhi reads only the low byte of its index.
DRALIX_TARGET_AVX512 inline uint64_t in_text(size_t left) noexcept {
    return left >= 64 ? ~uint64_t{0} : first_bits(left);
}

DRALIX_TARGET_AVX512 inline __m512i bytes(int b) noexcept { return _mm512_set1_epi8(static_cast<char>(b)); }

// The moves below take their zero-masking forms with every lane kept: GCC's plain forms fill an
// unused operand with an undefined value, which its own -Wmaybe-uninitialized reports.
constexpr __mmask32 ALL_UNITS = ~__mmask32{0};

template <int n>
DRALIX_TARGET_AVX512 inline __m512i shift_units_left(__m512i v) noexcept {
    return _mm512_maskz_slli_epi16(ALL_UNITS, v, n);
}
template <int n>
DRALIX_TARGET_AVX512 inline __m512i shift_units_right(__m512i v) noexcept {
    return _mm512_maskz_srli_epi16(ALL_UNITS, v, n);
}

template <int n>
DRALIX_TARGET_AVX512 inline __m512i shift_lanes_left(__m512i v) noexcept {
    return _mm512_maskz_slli_epi32(0xFFFF, v, n);
}

// The 32 bytes of `half` of v, as 32 units of two bytes.
DRALIX_TARGET_AVX512 inline __m512i widened_half(__m512i v, int half) noexcept {
    const __m256i bytes32 = half == 0 ? _mm512_maskz_extracti64x4_epi64(0xFF, v, 0) : _mm512_maskz_extracti64x4_epi64(0xFF, v, 1);
    return _mm512_maskz_cvtepu8_epi16(ALL_UNITS, bytes32);
}

// The 16 bytes of `quarter` of v, as 16 units of four bytes.
template <int quarter>
DRALIX_TARGET_AVX512 inline __m512i widened_quarter(__m512i v) noexcept {
    return _mm512_maskz_cvtepu8_epi32(0xFFFF, _mm512_maskz_extracti32x4_epi32(0xF, v, quarter));
}

// Units `quarter` * 16 on of the compressed planes, stored as code points, as many of them as
// the first `count` units hold there (none past them).
template <int quarter>
DRALIX_TARGET_AVX512 inline void store_quarter(uint32_t* o, __m512i low, __m512i second, __m512i top,
                                               size_t count) noexcept {
    const size_t here = count > 16 * quarter ? count - 16 * quarter : 0;
    const __m512i units = _mm512_ternarylogic_epi32(widened_quarter<quarter>(low),
                                                    shift_lanes_left<8>(widened_quarter<quarter>(second)),
                                                    shift_lanes_left<16>(widened_quarter<quarter>(top)), 0xFE);  // a | b | c
    _mm512_mask_storeu_epi32(o + 16 * quarter, static_cast<__mmask16>(first_bits(here)), units);
}

// One step at q, where `left` bytes of text start (at least 1); reads only those of q[0, 64).
// Writes the characters taken at o, at most `room` of them. Returns the bytes taken, or 0 at a
// fault: text that is not well formed, a byte that starts a character wider than the units'
// range, a character cut off by the end of the text, or no room. A character that starts in the
// block and ends past it is left for the next step, which lacks its continuation bytes when the
// text ends; a step takes at least 61 bytes, or all that are left.
//
// The code points are made as byte planes, as in the narrower step: at each byte, the low byte,
// the second and (for four-byte characters) the third of the character that would start there.
template <class Unit>
DRALIX_TARGET_AVX512 inline size_t step(const unsigned char* q, size_t left, Unit*& o, size_t room,
                                        __m512i next) noexcept {
    const __m512i x = _mm512_maskz_loadu_epi8(in_text(left), q);
    const __mmask64 high = _mm512_movepi8_mask(x);
    if (high == 0 && left >= 64 && room >= 64) {
        if constexpr (sizeof(Unit) == 1) {
            _mm512_storeu_si512(o, x);
        } else if constexpr (sizeof(Unit) == 2) {
            _mm512_storeu_si512(o, widened_half(x, 0));
            _mm512_storeu_si512(o + 32, widened_half(x, 1));
        } else {
            _mm512_storeu_si512(o, widened_quarter<0>(x));
            _mm512_storeu_si512(o + 16, widened_quarter<1>(x));
            _mm512_storeu_si512(o + 32, widened_quarter<2>(x));
            _mm512_storeu_si512(o + 48, widened_quarter<3>(x));
        }
        o += 64;
        return 64;
    }
    const __mmask64 all = ~__mmask64{0};
    // Signed, continuation bytes (0x80 ... 0xBF) are those below -64.
    const __mmask64 continuation = _mm512_cmplt_epi8_mask(x, bytes(-64));
    const __mmask64 four = sizeof(Unit) == 4 ? _mm512_cmpge_epu8_mask(x, bytes(0xF0)) : 0;
    const __mmask64 three = sizeof(Unit) >= 2 ? _mm512_cmpge_epu8_mask(x, bytes(0xE0)) & ~four : 0;
    const __mmask64 two = high & ~continuation & ~three & ~four;

    const __m512i y = _mm512_maskz_permutexvar_epi8(all, next, x);
    // Per byte: shifts of wider lanes, masked to the bits that stay within the byte.
    const __m512i low2 = _mm512_ternarylogic_epi32(shift_units_left<6>(x), bytes(0xC0), _mm512_and_si512(y, bytes(0x3F)),
                                                   0xEA);  // (a & b) | c
    const __m512i high2 = _mm512_and_si512(shift_units_right<2>(x), bytes(0x07));

    // Leads that start no character of the units' width: C0 and C1 (overlong forms), and those
    // above the widest lead the width holds.
    constexpr int WIDEST_LEAD = sizeof(Unit) == 1 ? 0xC3 : sizeof(Unit) == 2 ? 0xEF : 0xF4;
    __mmask64 faults = _mm512_cmpeq_epi8_mask(_mm512_and_si512(x, bytes(0xFE)), bytes(0xC0)) |
                       _mm512_cmpgt_epu8_mask(x, bytes(WIDEST_LEAD));
    __m512i low = _mm512_mask_blend_epi8(high, x, low2);
    __m512i second{}, top{};
    if constexpr (sizeof(Unit) >= 2) {
        const __m512i high3 = _mm512_ternarylogic_epi32(shift_units_left<4>(x), bytes(0xF0),
                                                        _mm512_and_si512(shift_units_right<2>(y), bytes(0x0F)), 0xEA);
        const __m512i low3 = _mm512_maskz_permutexvar_epi8(all, next, low2);
        // Three-byte forms below U+0800 (overlong) or from U+D800 to U+DFFF (surrogates).
        faults |= three & (_mm512_cmplt_epu8_mask(high3, bytes(0x08)) |
                           _mm512_cmpeq_epi8_mask(_mm512_and_si512(high3, bytes(0xF8)), bytes(0xD8)));
        low = _mm512_mask_blend_epi8(three, low, low3);
        second = _mm512_mask_blend_epi8(three, _mm512_maskz_mov_epi8(high, high2), high3);
        if constexpr (sizeof(Unit) == 4) {
            // The third byte of a four-byte character's code point: 0x01 ... 0x10 (U+10000 ...
            // U+10FFFF); its second byte is high3 one byte on, its low byte low2 two bytes on.
            const __m512i top4 = _mm512_or_si512(shift_units_left<2>(_mm512_and_si512(x, bytes(0x07))),
                                                 _mm512_and_si512(shift_units_right<4>(y), bytes(0x03)));
            faults |= four & (_mm512_cmpeq_epi8_mask(top4, _mm512_setzero_si512()) |
                              _mm512_cmpgt_epu8_mask(top4, bytes(0x10)));
            low = _mm512_mask_blend_epi8(four, low, _mm512_maskz_permutexvar_epi8(all, next, low3));
            second = _mm512_mask_blend_epi8(four, second, _mm512_maskz_permutexvar_epi8(all, next, high3));
            top = _mm512_maskz_mov_epi8(four, top4);
        }
    }

    const uint64_t cut = (two & (uint64_t{1} << 63)) | (three & (uint64_t{3} << 62)) | (four & (uint64_t{7} << 61));
    // tzcnt gives 64 when there is none, without the branch a portable count may compile to.
    const size_t first_cut = static_cast<size_t>(_tzcnt_u64(cut));
    const size_t taken = first_cut < left ? first_cut : left;
    const uint64_t window = first_bits(taken);
    const uint64_t leads = (two | three | four) & window;
    // Compared unmasked: a lead whose character runs past the window claims a byte after it,
    // which is no continuation byte of the window.
    const uint64_t expected = (leads << 1) | (((three | four) & window) << 2) | ((four & window) << 3);
    if (expected != (continuation & window) || (faults & window) != 0) return 0;

    const uint64_t starts = ~continuation & window;
    const size_t count = static_cast<size_t>(std::popcount(starts));
    if (count > room) return 0;
    const __m512i kept_low = _mm512_maskz_compress_epi8(starts, low);
    if constexpr (sizeof(Unit) == 1) {
        _mm512_mask_storeu_epi8(o, first_bits(count), kept_low);
    } else if constexpr (sizeof(Unit) == 2) {
        const __m512i kept_second = _mm512_maskz_compress_epi8(starts, second);
        const __m512i units = _mm512_or_si512(widened_half(kept_low, 0), shift_units_left<8>(widened_half(kept_second, 0)));
        _mm512_mask_storeu_epi16(o, static_cast<__mmask32>(first_bits(count)), units);
        // Stored under a mask, empty when count <= 32, rather than behind a branch: alphabetic
        // text puts 30 to 40 characters in a block, either side of 32.
        const __m512i rest = _mm512_or_si512(widened_half(kept_low, 1), shift_units_left<8>(widened_half(kept_second, 1)));
        _mm512_mask_storeu_epi16(o + 32, static_cast<__mmask32>(first_bits(count > 32 ? count - 32 : 0)), rest);
    } else {
        const __m512i kept_second = _mm512_maskz_compress_epi8(starts, second);
        const __m512i kept_top = _mm512_maskz_compress_epi8(starts, top);
        uint32_t* units = reinterpret_cast<uint32_t*>(o);
        store_quarter<0>(units, kept_low, kept_second, kept_top, count);
        store_quarter<1>(units, kept_low, kept_second, kept_top, count);
        store_quarter<2>(units, kept_low, kept_second, kept_top, count);
        store_quarter<3>(units, kept_low, kept_second, kept_top, count);
    }
    o += count;
    return taken;
}

}  // namespace avx512_detail

// Writes the characters of the UTF-8 text [p, end), validated as it goes, at out[0, capacity):
// true when the text is well formed, the units are wide enough for every character and the
// characters fill the capacity exactly; false otherwise, with nothing written past
// out + capacity. Only where cpu_has_avx512_vbmi2().
template <class Unit>
DRALIX_TARGET_AVX512 inline bool widen_utf8_avx512(const unsigned char* p, const unsigned char* end, Unit* out,
                                                   size_t capacity) noexcept {
    static_assert(sizeof(Unit) == 1 || sizeof(Unit) == 2 || sizeof(Unit) == 4);
    const __m512i next = avx512_detail::next_byte_index();
    Unit* o = out;
    Unit* const out_end = out + capacity;
    while (p != end) {
        size_t n = avx512_detail::step(p, static_cast<size_t>(end - p), o, static_cast<size_t>(out_end - o), next);
        if (n == 0) return false;
        p += n;
    }
    return o == out_end;
}

}  // namespace dralix::simd
#endif
