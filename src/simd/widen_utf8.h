#pragma once
// UTF-8 into the code units of a str (1, 2 or 4 bytes each), sixteen bytes a step however the
// widths of the characters mix: words of a script between ASCII spaces, digits and punctuation
// change width every few characters, which a decoder that goes by character pays for in branches.
//
// A step classifies the sixteen bytes at once (ASCII, continuation, lead of two, three or four
// bytes), computes the code point that would start at every one of them, and keeps those of the
// bytes that do start one. It takes whole characters only: a character whose lead is among the
// last three bytes but whose end is not is left to the next step, so a step takes 13 to 16 bytes.
// Checked text is validated in the same pass, by bit masks over the block: the continuation bytes
// must be exactly those the leads call for, no byte may be C0, C1 or above F4, and the second
// byte after E0, ED, F0 and F4 must lie in the range that excludes overlong forms, surrogates and
// code points above U+10FFFF.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "simd/instruction_set.h"

#if defined(DRALIX_SIMD_BLOCK)
namespace dralix::simd {

namespace widen_detail {

// Bytes a step may read from its start: the block and the three bytes after it, where the
// continuation bytes of a character that starts in the block's last bytes lie.
inline constexpr size_t READ = 19;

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

// Copies n (1 ... READ) bytes with fixed-size moves, overlapping where n falls between sizes.
inline void copy_tail(unsigned char* to, const unsigned char* from, size_t n) noexcept {
    if (n >= 16) {
        std::memcpy(to, from, 16);
        std::memcpy(to + n - 16, from + n - 16, 16);
    } else if (n >= 8) {
        std::memcpy(to, from, 8);
        std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(to, from, 4);
        std::memcpy(to + n - 4, from + n - 4, 4);
    } else {
        to[0] = from[0];
        to[n / 2] = from[n / 2];
        to[n - 1] = from[n - 1];
    }
}

// One step at q, where `left` bytes of text start (at least 1; any value above 16 when the
// step may leave a character for the next one); q[0, READ) is readable, the bytes past the text
// zero. Writes the characters taken at o, at most `room` of them. Returns the bytes taken, or 0
// at a fault: text that is not well formed (CHECKED), a character cut off by the end of the text,
// or no room.
template <class Unit, bool CHECKED, bool BOUNDED>
inline size_t step(const unsigned char* q, size_t left, Unit*& o, size_t room) noexcept {
    const Block x = load(q);
    const ByteMask high = high_bytes(x);
    if constexpr (!BOUNDED) {
        if (!high.any()) {
            store_widened(o, x);
            o += 16;
            return 16;
        }
    }
    const Block y = load(q + 1);
    // Signed, continuation bytes (0x80 ... 0xBF) are those below -64, the bytes up to 0xDF those
    // below -32, up to 0xEF those below -16.
    const ByteMask continuation = mask(below_signed(x, -64));
    ByteMask three{0}, four{0};
    if constexpr (sizeof(Unit) == 4) {
        four = high & ~mask(below_signed(x, -16));
        three = high & ~mask(below_signed(x, -32)) & ~four;
    } else if constexpr (WIDE<Unit>) {
        three = high & ~mask(below_signed(x, -32));
    }
    const ByteMask two = high & ~(continuation | three | four);

    if constexpr (WIDE<Unit> && !BOUNDED) {
        // Five characters of three bytes, as a run of CJK text is: kept by their stride.
        constexpr ByteMask first15 = ByteMask::of(0x7FFF);
        constexpr ByteMask leads = ByteMask::of(0x1249);
        if ((three & first15) == leads && (continuation & first15) == (first15 & ~leads)) {
            const Block y = load(q + 1);
            if constexpr (CHECKED) {
                const Block below_a0 = below(y, 0xA0);
                const Block bad = ((x == splat(0xE0)) & below_a0) | and_not(x == splat(0xED), below_a0);
                if ((mask(bad) & leads).any()) return 0;
            }
            const Block z = load(q + 2);
            alignas(16) uint16_t values[16];
            const Lanes16 payload = splat16(0x3F);
            store(values, shift_left<12>(widen_low(x)) | shift_left<6>(widen_low(y) & payload) | (widen_low(z) & payload));
            store(values + 8,
                  shift_left<12>(widen_high(x)) | shift_left<6>(widen_high(y) & payload) | (widen_high(z) & payload));
            for (int k = 0; k < 5; ++k) o[k] = values[3 * k];
            o += 5;
            return 15;
        }
    }

    // A character that starts in the block but ends past it is left for the next step.
    const ByteMask cut = (two & ~ByteMask::first_bytes(15)) | (three & ~ByteMask::first_bytes(14)) |
                         (four & ~ByteMask::first_bytes(13));
    size_t taken;
    if (cut.any()) {
        if (left <= 16) return 0;
        taken = cut.first();
    } else {
        taken = left < 16 ? left : 16;
    }
    const ByteMask window = ByteMask::first_bytes(static_cast<int>(taken));

    if constexpr (CHECKED) {
        const ByteMask leads = (two | three | four) & window;
        const ByteMask longer = (three | four) & window;
        const ByteMask expected = leads.later(1) | longer.later(2) | (four & window).later(3);
        // Compared unmasked: a lead whose character runs past the window claims the byte at
        // the window's end, which is not a continuation byte.
        if (!(expected == (continuation & window))) return 0;
        Block bad = (x & splat(0xFE)) == splat(0xC0);
        if constexpr (WIDE<Unit>) {
            const Block below_a0 = below(y, 0xA0);
            bad = bad | ((x == splat(0xE0)) & below_a0) | and_not(x == splat(0xED), below_a0);
        }
        if constexpr (sizeof(Unit) == 4) {
            const Block below_90 = below(y, 0x90);
            bad = bad | ((x == splat(0xF0)) & below_90) | and_not(x == splat(0xF4), below_90) |
                  and_not(splat(0xFF), below(x, 0xF5));
        }
        if ((mask(bad) & window).any()) return 0;
    }

    // The code point starting at every byte of the block (meaningless where none starts).
    alignas(16) Unit values[16];
    if constexpr (sizeof(Unit) == 1) {
        // Only C2 and C3 lead characters of one byte's width: U+0080 ... U+00BF and U+00C0 ... U+00FF.
        const Block latin = (y & splat(0x3F)) | splat(0x80) | ((x == splat(0xC3)) & splat(0x40));
        const Block is_high = below_signed(x, 0);
        store(values, (latin & is_high) | and_not(x, is_high));
    } else {
        const Block z = load(q + 2);
        Block w{};
        if constexpr (sizeof(Unit) == 4) w = load(q + 3);
        for (int half = 0; half < 2; ++half) {
            const Lanes16 b0 = half ? widen_high(x) : widen_low(x);
            const Lanes16 b1 = half ? widen_high(y) : widen_low(y);
            const Lanes16 b2 = half ? widen_high(z) : widen_low(z);
            const Lanes16 payload = splat16(0x3F);
            // In 16-bit lanes the shifts drop the lead's marker bits of a three-byte form.
            const Lanes16 lead_and_next = shift_left<6>(b0) | (b1 & payload);
            const Lanes16 of_two = lead_and_next & splat16(0x7FF);
            const Lanes16 of_three = shift_left<6>(lead_and_next) | (b2 & payload);
            const Lanes16 ascii = splat16(0x80) > b0;
            const Lanes16 is_three = b0 > splat16(0xDF);
            Lanes16 wide = (of_three & is_three) | and_not(of_two, is_three);
            Lanes16 upper = splat16(0);
            if constexpr (sizeof(Unit) == 4) {
                const Lanes16 b3 = half ? widen_high(w) : widen_low(w);
                const Lanes16 is_four = b0 > splat16(0xEF);
                const Lanes16 of_four = shift_left<12>(b1) | shift_left<6>(b2 & payload) | (b3 & payload);
                wide = (of_four & is_four) | and_not(wide, is_four);
                upper = is_four & (shift_left<2>(b0 & splat16(0x07)) | shift_right<4>(b1 & payload));
            }
            const Lanes16 lower = (b0 & ascii) | and_not(wide, ascii);
            if constexpr (sizeof(Unit) == 2) {
                store(reinterpret_cast<uint16_t*>(values) + 8 * half, lower);
            } else {
                store_joined(reinterpret_cast<uint32_t*>(values) + 8 * half, lower, upper);
            }
        }
    }

    const ByteMask starts = ~continuation & window;
    Unit* out = o;
    if constexpr (BOUNDED) {
        bool fits = true;
        starts.each([&](size_t i) {
            if (room == 0) {
                fits = false;
            } else {
                *out++ = values[i];
                --room;
            }
        });
        if (!fits) return 0;
    } else {
        // Room for sixteen: the copies past the characters kept are overwritten by the next.
        for (int half = 0; half < 2; ++half) {
            const unsigned flags = starts.eight(half);
            const uint8_t* at = POSITIONS.at[flags];
            const Unit* from = values + 8 * half;
            for (int k = 0; k < 8; ++k) out[k] = from[at[k]];
            out += POSITIONS.count[flags];
        }
    }
    o = out;
    return taken;
}

}  // namespace widen_detail

// Writes the characters of the UTF-8 text [p, end) at out[0, capacity). CHECKED: the text comes
// from outside and is validated as it goes; otherwise it must be well formed. The units must be
// wide enough for every character. True when the text is well formed and its characters fill
// the capacity exactly; false otherwise, with nothing written past out + capacity.
template <class Unit, bool CHECKED>
inline bool widen_utf8(const unsigned char* p, const unsigned char* end, Unit* out, size_t capacity) noexcept {
    using namespace widen_detail;
    Unit* o = out;
    Unit* const out_end = out + capacity;
    while (static_cast<size_t>(end - p) >= READ && out_end - o >= 16) {
        size_t n = step<Unit, CHECKED, false>(p, READ, o, 16);
        if (n == 0) return false;
        p += n;
    }
    while (p != end) {
        // The last bytes, copied in front of zeros (ASCII: a character cut short is a fault).
        alignas(16) unsigned char padded[32] = {};
        size_t left = static_cast<size_t>(end - p);
        copy_tail(padded, p, left < READ ? left : READ);
        size_t n = step<Unit, CHECKED, true>(padded, left, o, static_cast<size_t>(out_end - o));
        if (n == 0) return false;
        p += n;
    }
    return o == out_end;
}

}  // namespace dralix::simd
#endif
