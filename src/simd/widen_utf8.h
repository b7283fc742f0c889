#pragma once
// UTF-8 into the code units of a str (1, 2 or 4 bytes each), sixteen bytes a step however the
// widths of the characters mix: words of a script between ASCII spaces, digits and punctuation
// change width every few characters, which a decoder that goes by character pays for in branches.
//
// A step classifies the sixteen bytes at once (ASCII, continuation, lead of two, three or four
// bytes), computes the code point that would start at every one of them, and keeps those of the
// bytes that do start one. It takes whole characters only: a character whose lead is among the
// last three bytes but whose end is not is left to the next step, so a step takes 13 to 16 bytes.
// The text is validated in the same pass, by bit masks over the block: the continuation bytes
// must be exactly those the leads call for, no lead may be C0, C1 or above F4, and the code
// point of a three- or four-byte character, read from its byte planes, must not be overlong, a
// surrogate or above U+10FFFF.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "compiler/compiler.h"
#include "simd/copy_tail.h"
#include "simd/instruction_set.h"
#include "simd/widen_utf8_ssse3.h"

#if defined(DRALIX_SIMD_BLOCK)
namespace dralix::simd {

namespace widen_detail {

// Bytes a step reads: the block alone.
inline constexpr size_t READ = 16;

template <class Unit>
inline constexpr bool WIDE = sizeof(Unit) >= 2;  // holds characters of three bytes (and two)

// For each set of flags over eight bytes: the positions of the flagged bytes in order (the
// slots after them 0), and how many there are. Keeping the bytes that start a character takes
// eight fixed copies per half block, where a loop over the flags would take one turn, and one
// hard-to-predict exit, per character.
inline constexpr struct Positions {
    uint8_t at[256][8];
    uint8_t count[256];
    constexpr Positions() : at(), count() {
        for (int m = 0; m < 256; ++m) {
            int n = 0;
            for (int i = 0; i < 8; ++i)
                if (m & (1 << i)) at[m][n++] = static_cast<uint8_t>(i);
            count[m] = static_cast<uint8_t>(n);
        }
    }
} POSITIONS;

// The bytes of `a` where `flags` are set, those of `b` elsewhere.
inline Block select(Block flags, Block a, Block b) noexcept { return (a & flags) | and_not(b, flags); }

// One step at q, where `left` bytes of text start (at least 1); q[0, 16) is readable, the bytes
// past the text zero. Writes the characters taken at o, at most `room` of them. Returns the
// bytes taken, or 0 at a fault: text that is not well formed, a character cut off by the end of
// the text (for units of four bytes, found by the step after), or no room. The characters are
// written sixteen units at a time; with less room than that they are staged and copied.
//
// The code points are put together as byte planes, sixteen lanes at once: the low byte of every
// character's code point, its second byte and (for four-byte characters) its third. Each byte of
// a code point is made from two neighbouring bytes of UTF-8, so the plane for a longer character
// is the plane for a shorter one moved by a byte; a character that needs bytes past the block is
// never taken from this block, so the bytes moved in there do not matter.
// With `shuffled`, the kept code points are moved by compact_ssse3, which only an SSSE3 caller may
// reach.
template <class Unit, bool shuffled>
DRALIX_FORCE_INLINE size_t step(const unsigned char* q, size_t left, Unit*& o, size_t room) noexcept {
    const Block x = load(q);
    const ByteMask high = high_bytes(x);
    if (!high.any() && left >= 16 && room >= 16) {
        store_widened(o, x);
        o += 16;
        return 16;
    }
    alignas(16) Unit stage[32];
    Unit* const to = room >= 16 ? o : stage;
    // Writes the `count` characters at `to` where they belong; false when they do not fit.
    auto place = [&](size_t count) {
        if (to == stage) {
            if (count > room) return false;
            copy_short(o, stage, count * sizeof(Unit));
        }
        o += count;
        return true;
    };
#if defined(DRALIX_SIMD_SSSE3)
    if constexpr (shuffled && WIDE<Unit>) {
        if (five_three_byte_characters(x.v, to)) return place(5) ? 15 : 0;
    }
#endif
    // Signed, continuation bytes (0x80 ... 0xBF) are those below -64, the bytes up to 0xDF those
    // below -32, up to 0xEF those below -16.
    const Block is_high = below_signed(x, 0);
    const ByteMask continuation = mask(below_signed(x, -64));
    Block is_three{}, is_four{};
    ByteMask three{0}, four{0};
    if constexpr (sizeof(Unit) == 4) {
        is_four = and_not(is_high, below_signed(x, -16));
        is_three = and_not(and_not(is_high, below_signed(x, -32)), is_four);
        four = mask(is_four);
        three = mask(is_three);
    } else if constexpr (WIDE<Unit>) {
        is_three = and_not(is_high, below_signed(x, -32));
        three = mask(is_three);
    }
    const ByteMask two = high & ~(continuation | three | four);

    const Block y = next_bytes<1>(x);
    // Low byte of a two-byte character's code point, at its lead: the lead's last two bits and
    // the next byte's six. High byte: the lead's bits 2 ... 4.
    const Block low2 = shift_left<6>(x) | (y & splat(0x3F));
    const Block high2 = shift_right<2>(x) & splat(0x07);
    // Second byte of a three-byte character's code point: the lead's four bits and the next
    // byte's upper four; its low byte is low2 one byte on.
    const Block high3 = shift_left<4>(x) | (shift_right<2>(y) & splat(0x0F));

    if constexpr (WIDE<Unit> && !shuffled) {
        // Five characters of three bytes, as a run of CJK text is: kept by their stride.
        constexpr ByteMask first15 = ByteMask::of(0x7FFF);
        constexpr ByteMask leads = ByteMask::of(0x1249);
        if ((three & first15) == leads && (continuation & first15) == (first15 & ~leads)) {
            // Below U+0800 is overlong, U+D800 ... U+DFFF are surrogates.
            const Block faults = below(high3, 0x08) | ((high3 & splat(0xF8)) == splat(0xD8));
            if ((mask(faults) & leads).any()) return 0;
            alignas(16) Unit values[16];
            if constexpr (sizeof(Unit) == 2) {
                store_planes(reinterpret_cast<uint16_t*>(values), next_bytes<1>(low2), high3);
            } else {
                store_planes(reinterpret_cast<uint32_t*>(values), next_bytes<1>(low2), high3, splat(0));
            }
            for (int k = 0; k < 5; ++k) to[k] = values[3 * k];
            return place(5) ? 15 : 0;
        }
    }

    // Third byte of a four-byte character's code point: the lead's three bits and the next
    // byte's upper two; its second byte is high3 one byte on, its low byte low2 two bytes on.
    Block top4{};
    if constexpr (sizeof(Unit) == 4) top4 = shift_left<2>(x & splat(0x07)) | (shift_right<4>(y) & splat(0x03));
    // The leads that start no well-formed character: C0 and C1, which could only start overlong
    // forms; three- and four-byte leads whose code point is overlong, a surrogate or above
    // U+10FFFF; F8 ... FF.
    Block faults = (x & splat(0xFE)) == splat(0xC0);
    if constexpr (WIDE<Unit>)
        faults = faults | (is_three & (below(high3, 0x08) | ((high3 & splat(0xF8)) == splat(0xD8))));
    if constexpr (sizeof(Unit) == 4) {
        // U+10000 ... U+10FFFF: the third byte 0x01 ... 0x10 (F5 ... F7 give more).
        const Block in_range = and_not(below(top4, 0x11), top4 == splat(0)) & below(x, 0xF8);
        faults = faults | and_not(is_four, in_range);
    }

    // A character that starts in the block but ends past it is left for the next step.
    const ByteMask cut = (two & ~ByteMask::first_bytes(15)) | (three & ~ByteMask::first_bytes(14)) |
                         (four & ~ByteMask::first_bytes(13));
    size_t taken;
    if constexpr (sizeof(Unit) == 4) {
        // Without a branch on whether a character is cut: in strs with four-byte characters,
        // emoji among ASCII words, about every other block ends inside one. (In narrower strs
        // the branch is the better bet: blocks of two-byte characters are seldom cut, and in
        // CJK text the five-character step takes most of the blocks that would be.) A character
        // cut off by the end of the text is found by the next step, which lacks its continuation
        // bytes; a step still takes at least 13 bytes.
        const size_t first_cut = cut.first_or_end();
        taken = first_cut < left ? first_cut : left;
    } else if (cut.any()) {
        // Where the text ends in the block, a character it cuts off is a fault.
        if (left <= 16) return 0;
        taken = cut.first();
    } else {
        taken = left < 16 ? left : 16;
    }
    const ByteMask window = ByteMask::first_bytes(static_cast<int>(taken));

    const ByteMask leads = (two | three | four) & window;
    const ByteMask longer = (three | four) & window;
    const ByteMask expected = leads.later(1) | longer.later(2) | (four & window).later(3);
    // Compared unmasked: a lead whose character runs past the window claims the byte at the
    // window's end, which is not a continuation byte.
    if (!(expected == (continuation & window)) || (mask(faults) & window).any()) return 0;

    // The code point starting at every byte of the block (meaningless where none starts).
    alignas(16) Unit values[16];
    const Block low3 = next_bytes<1>(low2);
    if constexpr (sizeof(Unit) == 1) {
        store(values, select(is_high, low2, x));
    } else if constexpr (sizeof(Unit) == 2) {
        const Block low = select(is_high, select(is_three, low3, low2), x);
        const Block second = is_high & select(is_three, high3, high2);
        store_planes(reinterpret_cast<uint16_t*>(values), low, second);
    } else {
        const Block low4 = next_bytes<2>(low2);
        const Block second4 = next_bytes<1>(high3);
        const Block low = select(is_high, select(is_four, low4, select(is_three, low3, low2)), x);
        const Block second = is_high & select(is_four, second4, select(is_three, high3, high2));
        store_planes(reinterpret_cast<uint32_t*>(values), low, second, top4 & is_four);
    }

    // The copies past the characters kept are overwritten by the next ones, or left unused.
    const ByteMask starts = ~continuation & window;
#if defined(DRALIX_SIMD_SSSE3)
    if constexpr (shuffled) return place(compact_ssse3(to, values, starts.eight(0) | (starts.eight(1) << 8))) ? taken : 0;
#endif
    Unit* out = to;
    for (int half = 0; half < 2; ++half) {
        const unsigned flags = starts.eight(half);
        const uint8_t* at = POSITIONS.at[flags];
        const Unit* from = values + 8 * half;
        for (int k = 0; k < 8; ++k) out[k] = from[at[k]];
        out += POSITIONS.count[flags];
    }
    return place(static_cast<size_t>(out - to)) ? taken : 0;
}

template <class Unit, bool shuffled>
DRALIX_FORCE_INLINE bool widen(const unsigned char* p, const unsigned char* end, Unit* out, size_t capacity) noexcept {
    Unit* o = out;
    Unit* const out_end = out + capacity;
    while (static_cast<size_t>(end - p) >= READ) {
        size_t n = step<Unit, shuffled>(p, static_cast<size_t>(end - p), o, static_cast<size_t>(out_end - o));
        if (n == 0) return false;
        p += n;
    }
    while (p != end) {
        // The last bytes, copied in front of zeros (ASCII: a character cut short is a fault).
        alignas(16) unsigned char padded[READ] = {};
        size_t left = static_cast<size_t>(end - p);
        copy_tail(padded, p, left);
        size_t n = step<Unit, shuffled>(padded, left, o, static_cast<size_t>(out_end - o));
        if (n == 0) return false;
        p += n;
    }
    return o == out_end;
}

}  // namespace widen_detail

// Writes the characters of the UTF-8 text [p, end), validated as it goes, at out[0, capacity).
// The units must be wide enough for every character. True when the text is well formed and its
// characters fill the capacity exactly; false otherwise, with nothing written past out + capacity.
template <class Unit>
inline bool widen_utf8(const unsigned char* p, const unsigned char* end, Unit* out, size_t capacity) noexcept {
    return widen_detail::widen<Unit, false>(p, end, out, capacity);
}

#if defined(DRALIX_SIMD_SSSE3)
// The same, for processors with SSSE3 (cpu_has_ssse3()).
template <class Unit>
DRALIX_TARGET_SSSE3 inline bool widen_utf8_ssse3(const unsigned char* p, const unsigned char* end, Unit* out,
                                                 size_t capacity) noexcept {
    return widen_detail::widen<Unit, true>(p, end, out, capacity);
}
#endif

}  // namespace dralix::simd
#endif
