#pragma once
// UTF-8 into a str of two-byte units (every character below U+10000: Cyrillic, Greek, Arabic,
// Devanagari, CJK, kana, Hangul, Latin beyond Latin-1), 64 bytes a step, for processors with
// AVX-512 and its byte-permute and compress instructions (VBMI, VBMI2; compiler/cpu_features.h).
//
// The step is the sixteen-byte one of simd/widen_utf8.h four times as wide, with two moves that
// change its cost: VBMI2 compresses the code points of the bytes that start a character to the
// front of a register in one instruction, where the narrower roads go through tables, and masked
// loads and stores read only the text's bytes and write only the units that belong to it, so the
// end of a text and the end of a str need no copies into and out of staging blocks. Branches
// are few and predictable: one for a block of 64 ASCII bytes, one for the validation, one for
// the second half of the units; runs of CJK text and the words between spaces take the same road.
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

// The first n bits set (0 <= n <= 64).
DRALIX_TARGET_AVX512 inline uint64_t first_bits(size_t n) noexcept {
    return n >= 64 ? ~uint64_t{0} : _bzhi_u64(~uint64_t{0}, static_cast<unsigned>(n));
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

// The 32 bytes of `half` of v, as 32 units of two bytes.
DRALIX_TARGET_AVX512 inline __m512i widened_half(__m512i v, int half) noexcept {
    const __m256i bytes32 = half == 0 ? _mm512_maskz_extracti64x4_epi64(0xFF, v, 0) : _mm512_maskz_extracti64x4_epi64(0xFF, v, 1);
    return _mm512_maskz_cvtepu8_epi16(ALL_UNITS, bytes32);
}

// One step at q, where `left` bytes of text start (at least 1); reads only those of q[0, 64).
// Writes the characters taken at o, at most `room` of them. Returns the bytes taken, or 0 at a
// fault: text that is not well formed, a byte that starts a character wider than two units'
// range, a character cut off by the end of the text, or no room. A character that starts in the
// block and ends past it is left for the next step, which lacks its continuation bytes when the
// text ends; a step takes at least 62 bytes, or all that are left.
//
// The code points are made as two byte planes, as in the narrower step: at each byte, the low
// byte and the high byte of the character that would start there.
DRALIX_TARGET_AVX512 inline size_t step(const unsigned char* q, size_t left, uint16_t*& o, size_t room,
                                        __m512i next) noexcept {
    const __m512i x = _mm512_maskz_loadu_epi8(first_bits(left), q);
    const __mmask64 high = _mm512_movepi8_mask(x);
    if (high == 0 && left >= 64 && room >= 64) {
        _mm512_storeu_si512(o, widened_half(x, 0));
        _mm512_storeu_si512(o + 32, widened_half(x, 1));
        o += 64;
        return 64;
    }
    // Signed, continuation bytes (0x80 ... 0xBF) are those below -64.
    const __mmask64 continuation = _mm512_cmplt_epi8_mask(x, bytes(-64));
    const __mmask64 three = _mm512_cmpge_epu8_mask(x, bytes(0xE0));
    const __mmask64 two = high & ~continuation & ~three;

    const __m512i y = _mm512_maskz_permutexvar_epi8(~__mmask64{0}, next, x);
    // Per byte: 16-bit shifts, masked to the bits that stay within the byte.
    const __m512i low2 = _mm512_ternarylogic_epi32(shift_units_left<6>(x), bytes(0xC0), _mm512_and_si512(y, bytes(0x3F)),
                                                   0xEA);  // (a & b) | c
    const __m512i high2 = _mm512_and_si512(shift_units_right<2>(x), bytes(0x07));
    const __m512i high3 = _mm512_ternarylogic_epi32(shift_units_left<4>(x), bytes(0xF0),
                                                    _mm512_and_si512(shift_units_right<2>(y), bytes(0x0F)), 0xEA);
    const __m512i low3 = _mm512_maskz_permutexvar_epi8(~__mmask64{0}, next, low2);

    // Leads that start no character of this width: C0 and C1 (overlong forms), F0 and above;
    // three-byte forms below U+0800 (overlong) or from U+D800 to U+DFFF (surrogates).
    const __mmask64 faults =
        _mm512_cmpeq_epi8_mask(_mm512_and_si512(x, bytes(0xFE)), bytes(0xC0)) | _mm512_cmpge_epu8_mask(x, bytes(0xF0)) |
        (three & (_mm512_cmplt_epu8_mask(high3, bytes(0x08)) |
                  _mm512_cmpeq_epi8_mask(_mm512_and_si512(high3, bytes(0xF8)), bytes(0xD8))));

    const uint64_t cut = (two & (uint64_t{1} << 63)) | (three & (uint64_t{3} << 62));
    const size_t first_cut = static_cast<size_t>(std::countr_zero(cut));  // 64 when none
    const size_t taken = first_cut < left ? first_cut : left;
    const uint64_t window = first_bits(taken);
    const uint64_t leads = (two | three) & window;
    // Compared unmasked: a lead whose character runs past the window claims a byte after it,
    // which is no continuation byte of the window.
    const uint64_t expected = (leads << 1) | ((three & window) << 2);
    if (expected != (continuation & window) || (faults & window) != 0) return 0;

    const uint64_t starts = ~continuation & window;
    const size_t count = static_cast<size_t>(std::popcount(starts));
    if (count > room) return 0;
    const __m512i low = _mm512_mask_blend_epi8(high, x, _mm512_mask_blend_epi8(three, low2, low3));
    const __m512i second = _mm512_maskz_mov_epi8(high, _mm512_mask_blend_epi8(three, high2, high3));
    const __m512i kept_low = _mm512_maskz_compress_epi8(starts, low);
    const __m512i kept_second = _mm512_maskz_compress_epi8(starts, second);
    const __m512i units = _mm512_or_si512(widened_half(kept_low, 0), shift_units_left<8>(widened_half(kept_second, 0)));
    _mm512_mask_storeu_epi16(o, static_cast<__mmask32>(first_bits(count)), units);
    if (count > 32) {
        const __m512i rest = _mm512_or_si512(widened_half(kept_low, 1), shift_units_left<8>(widened_half(kept_second, 1)));
        _mm512_mask_storeu_epi16(o + 32, static_cast<__mmask32>(first_bits(count - 32)), rest);
    }
    o += count;
    return taken;
}

}  // namespace avx512_detail

// Writes the characters of the UTF-8 text [p, end), validated as it goes, at out[0, capacity):
// true when the text is well formed, every character is below U+10000 and they fill the
// capacity exactly; false otherwise, with nothing written past out + capacity. Only where
// cpu_has_avx512_vbmi2().
DRALIX_TARGET_AVX512 inline bool widen_utf8_avx512(const unsigned char* p, const unsigned char* end, uint16_t* out,
                                                   size_t capacity) noexcept {
    const __m512i next = avx512_detail::next_byte_index();
    uint16_t* o = out;
    uint16_t* const out_end = out + capacity;
    while (p != end) {
        size_t n = avx512_detail::step(p, static_cast<size_t>(end - p), o, static_cast<size_t>(out_end - o), next);
        if (n == 0) return false;
        p += n;
    }
    return o == out_end;
}

}  // namespace dralix::simd
#endif
