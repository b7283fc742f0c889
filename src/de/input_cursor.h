#pragma once
// The parser's read position over a borrowed byte view. The reported position of an error is
// total - remaining: a 0-based byte offset that counts leading whitespace.
#include <bit>
#include <cstddef>
#include <cstdint>

#include "compiler/compiler.h"
#include "simd/instruction_set.h"

namespace dralix {

// Space, tab, line feed and carriage return, and nothing else: bit (b - 0x09) of 0x800013.
inline bool is_json_whitespace(unsigned char b) noexcept {
    unsigned shift = static_cast<unsigned>(b) - 0x09u;
    return shift < 24 && ((0x800013u >> shift) & 1u);
}

inline bool is_digit(unsigned char b) noexcept { return static_cast<unsigned char>(b - '0') < 10; }

// The first byte from `p` on that is not whitespace, or `end`. Indented text has a line feed and
// a run of spaces between tokens: sixteen bytes are classified at once.
DRALIX_NEVER_INLINE inline const unsigned char* skip_whitespace_run(const unsigned char* p,
                                                                    const unsigned char* end) noexcept {
#if defined(DRALIX_SIMD_BLOCK)
    while (end - p >= 16) {
        simd::Block v = simd::load(p);
        simd::Block blank = ((v == simd::splat(' ')) | (v == simd::splat('\n'))) |
                            ((v == simd::splat('\r')) | (v == simd::splat('\t')));
        simd::ByteMask other = ~simd::mask(blank);
        if (other.any()) return p + other.first();
        p += 16;
    }
#endif
    while (p != end && is_json_whitespace(*p)) ++p;
    return p;
}

// The read position. `remaining()` is derived from `next` and the end, so moving costs one update.
struct InputCursor {
    const unsigned char* next;  // first unread byte
    const unsigned char* stop;  // one past the last byte
    size_t total;               // length of the whole input

    InputCursor(const unsigned char* bytes, size_t length) noexcept
        : next(bytes), stop(bytes + length), total(length) {}

    size_t remaining() const noexcept { return static_cast<size_t>(stop - next); }
    bool at_end() const noexcept { return next == stop; }
    unsigned char peek() const noexcept { return *next; }
    unsigned char take() noexcept { return *next++; }
    void advance(size_t n) noexcept { next += n; }
    // Moves to `p`, which lies between `next` and end().
    void seek(const unsigned char* p) noexcept { next = p; }
    const unsigned char* end() const noexcept { return stop; }
    size_t position() const noexcept { return total - remaining(); }

    void skip_whitespace() noexcept {
        // Compact documents have no whitespace at all: one compare settles the common case; the
        // single space of ": " and ", " in indented ones costs no call either.
        if (next != stop && *next <= 0x20) {
            if (*next == ' ' && stop - next >= 2 && next[1] > 0x20)
                ++next;
            else
                next = skip_whitespace_run(next, stop);
        }
    }
};

}  // namespace dralix
