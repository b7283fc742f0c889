#pragma once
// UTF-8 into two-byte code units (the strs of nearly every script but Latin-1 and emoji), 32
// bytes a step, for processors with AVX2 but not the AVX-512 road (compiler/cpu_features.h):
// most laptops and desktops, and the servers before Ice Lake and Zen 4.
//
// The step is the sixteen-byte one of simd/widen_utf8.h twice as wide: classification, the
// byte planes of the code point that would start at each byte, and the validation by masks run
// on 32 bytes at once, where they were most of the narrow step's instructions. The units of the
// bytes that start a character are then kept sixteen at a time by the SSSE3 shuffles
// (simd/widen_utf8_ssse3.h), which work within a 128-bit lane anyway. Runs of three-byte
// characters take the general step too, ten a step, which measured faster than the narrow
// road's step of five (strs of CJK text nearly without ASCII still go by character, as without
// AVX2). The last bytes of a text, fewer than a block, are taken from its last 32 bytes, and a
// text shorter than a block goes to the SSSE3 road.
#include <bit>
#include <cstddef>
#include <cstdint>

#include "compiler/cpu_features.h"
#include "simd/copy_tail.h"  // copy_short
#include "simd/widen_utf8_ssse3.h"

#if defined(DRALIX_SIMD_AVX2)
namespace dralix::simd {

namespace avx2_detail {

DRALIX_TARGET_AVX2 inline __m256i bytes(int b) noexcept { return _mm256_set1_epi8(static_cast<char>(b)); }

DRALIX_TARGET_AVX2 inline uint32_t mask(__m256i v) noexcept { return static_cast<uint32_t>(_mm256_movemask_epi8(v)); }

// Byte i of the result is byte i + 1 of v (the last is zero): the lanes' halves moved across.
DRALIX_TARGET_AVX2 inline __m256i next_bytes(__m256i v) noexcept {
    return _mm256_alignr_epi8(_mm256_permute2x128_si256(v, v, 0x81), v, 1);
}

// a where flags are set, b elsewhere.
DRALIX_TARGET_AVX2 inline __m256i select(__m256i flags, __m256i a, __m256i b) noexcept {
    return _mm256_blendv_epi8(b, a, flags);
}

// One step over the 32 bytes at q, with room for 32 units at o. Writes the characters taken at
// o (and up to 32 units in all) and their count at `written`; returns the bytes taken, or 0 at
// a fault: text that is not well formed, or a lead of a character wider than two-byte units
// hold.
//
// Not `last`: the text goes on past the block, and a character that starts in it but ends past
// it is left for the next step (30 to 32 bytes are taken). `last`: the block is the text's last
// 32 bytes, of which those from `from` on (a character starts there) are to be taken; a
// character the text's end cuts off is a fault.
template <bool last>
DRALIX_TARGET_AVX2 inline size_t step(const unsigned char* q, unsigned from, uint16_t* o, size_t& written) noexcept {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
    const uint32_t high = mask(x);
    if (!last && high == 0) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), _mm256_cvtepu8_epi16(_mm256_castsi256_si128(x)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 16), _mm256_cvtepu8_epi16(_mm256_extracti128_si256(x, 1)));
        written = 32;
        return 32;
    }
    // Signed, continuation bytes (0x80 ... 0xBF) are those below -64; three-byte leads (0xE0 ...
    // 0xEF) those from -32 to -17; from 0xF0 on, leads of characters beyond two-byte units.
    const __m256i is_high = _mm256_cmpgt_epi8(_mm256_setzero_si256(), x);
    const uint32_t continuation = mask(_mm256_cmpgt_epi8(bytes(-64), x));
    const __m256i is_three = _mm256_and_si256(_mm256_cmpgt_epi8(x, bytes(-33)), _mm256_cmpgt_epi8(bytes(-16), x));
    const uint32_t three = mask(is_three);
    const uint32_t two = high & ~continuation & ~three;

    const __m256i y = next_bytes(x);
    // As in the narrow step: the low byte of a two-byte character's code point at its lead, its
    // high byte; the second byte of a three-byte character's, whose low byte is low2 one on.
    const __m256i low2 = _mm256_or_si256(_mm256_and_si256(_mm256_slli_epi16(x, 6), bytes(0xC0)),
                                         _mm256_and_si256(y, bytes(0x3F)));
    const __m256i high2 = _mm256_and_si256(_mm256_srli_epi16(x, 2), bytes(0x07));
    const __m256i high3 = _mm256_or_si256(_mm256_and_si256(_mm256_slli_epi16(x, 4), bytes(0xF0)),
                                          _mm256_and_si256(_mm256_srli_epi16(y, 2), bytes(0x0F)));

    // C0 and C1 (overlong forms) and F0 ... FF; three-byte forms below U+0800 (overlong) or from
    // U+D800 to U+DFFF (surrogates).
    const __m256i below_0800 = _mm256_cmpeq_epi8(_mm256_max_epu8(high3, bytes(0x07)), bytes(0x07));
    const __m256i surrogate = _mm256_cmpeq_epi8(_mm256_and_si256(high3, bytes(0xF8)), bytes(0xD8));
    const __m256i bad_lead = _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_and_si256(x, bytes(0xFE)), bytes(0xC0)),
                                             _mm256_and_si256(is_high, _mm256_cmpgt_epi8(x, bytes(-17))));
    const uint32_t faults =
        mask(_mm256_or_si256(bad_lead, _mm256_and_si256(is_three, _mm256_or_si256(below_0800, surrogate))));

    // A two-byte lead at byte 31 or a three-byte one at byte 30 or 31 is cut by the block's end.
    const uint32_t cut = (two & 0x80000000u) | (three & 0xC0000000u);
    size_t taken;
    uint32_t window;
    if constexpr (last) {
        window = ~((1u << from) - 1);
        if (cut & window) return 0;
        taken = 32 - from;
    } else {
        (void)from;
        taken = cut ? static_cast<size_t>(std::countr_zero(cut)) : 32;
        window = taken == 32 ? ~0u : (1u << taken) - 1;
    }
    const uint32_t leads = (two | three) & window;
    // Compared unmasked: a lead whose character would run past the window claims a byte after
    // it, which is no continuation byte of the window.
    const uint32_t expected = (leads << 1) | ((three & window) << 2);
    if (expected != (continuation & window) || (faults & window) != 0) return 0;

    // The code point starting at every byte, as 32 units in order (the lanes' unpacks put bytes
    // 0-7 and 16-23 in one register, 8-15 and 24-31 in the other).
    const __m256i low = select(is_high, select(is_three, next_bytes(low2), low2), x);
    const __m256i second = _mm256_and_si256(is_high, select(is_three, high3, high2));
    const __m256i first_units = _mm256_unpacklo_epi8(low, second);
    const __m256i last_units = _mm256_unpackhi_epi8(low, second);
    alignas(32) uint16_t values[32];
    _mm256_store_si256(reinterpret_cast<__m256i*>(values), _mm256_permute2x128_si256(first_units, last_units, 0x20));
    _mm256_store_si256(reinterpret_cast<__m256i*>(values + 16),
                       _mm256_permute2x128_si256(first_units, last_units, 0x31));

    const uint32_t starts = ~continuation & window;
    size_t n = compact_ssse3(o, values, starts & 0xFFFF);
    n += compact_ssse3(o + n, values + 16, starts >> 16);
    written = n;
    return taken;
}

}  // namespace avx2_detail

// Writes the characters of the UTF-8 text [p, end), validated as it goes, at out[0, capacity):
// true when the text is well formed, every character fits two-byte units and the characters
// fill the capacity exactly; false otherwise, with nothing written past out + capacity. Only
// where cpu_has_avx2().
DRALIX_TARGET_AVX2 inline bool widen_utf8_avx2(const unsigned char* p, const unsigned char* end, uint16_t* out,
                                               size_t capacity) noexcept {
    // A text shorter than a block costs less on the SSSE3 road, whose steps are half as wide.
    if (end - p < 32) return widen_utf8_ssse3(p, end, out, capacity);
    uint16_t* o = out;
    uint16_t* const out_end = out + capacity;
    while (end - p >= 32 && out_end - o >= 32) {
        size_t written;
        const size_t n = avx2_detail::step<false>(p, 0, o, written);
        if (n == 0) return false;
        p += n;
        o += written;
    }
    // The rest, fewer than 32 bytes (or less room than a step's), staged: the block is the
    // text's last 32 bytes, those already taken left out.
    while (p != end) {
        const size_t left = static_cast<size_t>(end - p);
        alignas(32) uint16_t staged[32];
        size_t n, written;
        if (left >= 32) {
            n = avx2_detail::step<false>(p, 0, staged, written);
        } else {
            n = avx2_detail::step<true>(end - 32, static_cast<unsigned>(32 - left), staged, written);
        }
        if (n == 0 || written > static_cast<size_t>(out_end - o)) return false;
        copy_short(o, staged, written * sizeof(uint16_t));
        p += n;
        o += written;
    }
    return o == out_end;
}

}  // namespace dralix::simd
#endif
