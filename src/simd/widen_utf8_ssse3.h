#pragma once
// The UTF-8 widening of simd/widen_utf8.h with its last move done by SSSE3's byte shuffle: a step
// has the code point that would start at each of its sixteen bytes and keeps those of the bytes
// that start one, in order. SSE2 can only copy them one by one, eight loads and stores per half
// block through a table of positions; the shuffle moves a half block's worth at once, from a
// table of shuffles indexed by the same flags. A block that starts with five three-byte
// characters, as runs of CJK text do, skips the general step: two shuffles and a few shifts make
// the five code points. Chosen at run time (compiler/cpu_features.h).
#include <cstddef>
#include <cstdint>

#include "compiler/cpu_features.h"

#if defined(DRALIX_SIMD_SSSE3)
namespace dralix::simd {

namespace compact_detail {

// Per set of flags over eight units of `unit` bytes (four, for units of four bytes: a half
// block is two quarters there): the shuffle that brings the flagged units to the front, in order,
// and how many there are.
template <int unit>
struct Shuffles {
    static constexpr int UNITS = unit == 4 ? 4 : 8;
    alignas(16) uint8_t order[1 << UNITS][16];
    uint8_t count[1 << UNITS];
    constexpr Shuffles() : order(), count() {
        for (int m = 0; m < (1 << UNITS); ++m) {
            int n = 0;
            for (int i = 0; i < 16; ++i) order[m][i] = 0x80;
            for (int i = 0; i < UNITS; ++i) {
                if (!(m & (1 << i))) continue;
                for (int b = 0; b < unit; ++b) order[m][unit * n + b] = static_cast<uint8_t>(unit * i + b);
                ++n;
            }
            count[m] = static_cast<uint8_t>(n);
        }
    }
};
template <int unit>
inline constexpr Shuffles<unit> SHUFFLES{};

}  // namespace compact_detail

// Writes, at out, the units of values[0, 16) whose byte of `starts` is set (bit i for unit i),
// in order; returns how many. Writes up to sixteen units: those after the kept ones are to be
// overwritten or left unused.
template <class Unit>
DRALIX_TARGET_SSSE3 inline size_t compact_ssse3(Unit* out, const Unit* values, unsigned starts) noexcept {
    using namespace compact_detail;
    const __m128i* from = reinterpret_cast<const __m128i*>(values);
    size_t n = 0;
    constexpr const auto& table = SHUFFLES<sizeof(Unit)>;
    if constexpr (sizeof(Unit) == 1) {
        const __m128i v = _mm_load_si128(from);
        const unsigned low = starts & 0xFF, high = starts >> 8;
        const __m128i first = _mm_shuffle_epi8(v, _mm_load_si128(reinterpret_cast<const __m128i*>(table.order[low])));
        const __m128i second = _mm_shuffle_epi8(_mm_srli_si128(v, 8),
                                                _mm_load_si128(reinterpret_cast<const __m128i*>(table.order[high])));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), first);
        n = table.count[low];
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + n), second);
        n += table.count[high];
    } else {
        constexpr int PER = 16 / sizeof(Unit);  // units per vector: 8 or 4
        for (int k = 0; k < 16 / PER; ++k) {
            const unsigned flags = (starts >> (PER * k)) & ((1u << PER) - 1);
            const __m128i kept = _mm_shuffle_epi8(_mm_load_si128(from + k),
                                                  _mm_load_si128(reinterpret_cast<const __m128i*>(table.order[flags])));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n), kept);
            n += table.count[flags];
        }
    }
    return n;
}

// Five characters of three bytes at the start of x (a run of CJK, kana, Hangul or Devanagari),
// written as five units at out (eight are written); false, with nothing decided, when the first
// fifteen bytes are anything else, ill-formed ones included.
template <class Unit>
DRALIX_TARGET_SSSE3 inline bool five_three_byte_characters(__m128i x, Unit* out) noexcept {
    static_assert(sizeof(Unit) == 2 || sizeof(Unit) == 4);
    const unsigned continuation = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(x, _mm_set1_epi8(-64))));
    const unsigned leads = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(x, _mm_set1_epi8(static_cast<char>(0xF0))),
                                         _mm_set1_epi8(static_cast<char>(0xE0)))));
    // Leads at bytes 0, 3, 6, 9 and 12, continuation bytes between them.
    if ((continuation & 0x7FFF) != 0x6DB6 || (leads & 0x7FFF) != 0x1249) return false;
    // Per character, a 16-bit lane: the two continuation bytes (last lowest), and the lead in the
    // high byte of a second lane.
    const __m128i tail = _mm_shuffle_epi8(x, _mm_setr_epi8(2, 1, 5, 4, 8, 7, 11, 10, 14, 13, -1, -1, -1, -1, -1, -1));
    const __m128i lead = _mm_shuffle_epi8(x, _mm_setr_epi8(-1, 0, -1, 3, -1, 6, -1, 9, -1, 12, -1, -1, -1, -1, -1, -1));
    const __m128i code_point =
        _mm_or_si128(_mm_or_si128(_mm_and_si128(tail, _mm_set1_epi16(0x3F)),
                                  _mm_and_si128(_mm_srli_epi16(tail, 2), _mm_set1_epi16(0x0FC0))),
                     _mm_slli_epi16(lead, 4));
    // Below U+0800 is overlong, U+D800 ... U+DFFF are surrogates; the three lanes past the five
    // are zero, which the test of overlong forms must not count.
    const __m128i top = _mm_and_si128(code_point, _mm_set1_epi16(static_cast<short>(0xF800)));
    const __m128i faults = _mm_or_si128(_mm_cmpeq_epi16(top, _mm_setzero_si128()),
                                        _mm_cmpeq_epi16(top, _mm_set1_epi16(static_cast<short>(0xD800))));
    if ((_mm_movemask_epi8(faults) & 0x3FF) != 0) return false;
    if constexpr (sizeof(Unit) == 2) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), code_point);
    } else {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(code_point, _mm_setzero_si128()));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4), _mm_unpackhi_epi16(code_point, _mm_setzero_si128()));
    }
    return true;
}

}  // namespace dralix::simd
#endif
