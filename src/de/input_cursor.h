#pragma once
// The parser's read position over a borrowed byte view. The reported position of an error is
// total - remaining: a 0-based byte offset that counts leading whitespace.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dralix {

// Space, tab, line feed and carriage return, and nothing else: bit (b - 0x09) of 0x800013.
inline bool is_json_whitespace(unsigned char b) noexcept {
    unsigned shift = static_cast<unsigned>(b) - 0x09u;
    return shift < 24 && ((0x800013u >> shift) & 1u);
}

inline bool is_digit(unsigned char b) noexcept { return static_cast<unsigned char>(b - '0') < 10; }

// The first byte from `p` on that is not whitespace, or `end`. Indented text has long runs of
// spaces after each line feed: those go sixteen (or eight) bytes at a time.
[[gnu::noinline]] inline const unsigned char* skip_whitespace_run(const unsigned char* p,
                                                                  const unsigned char* end) noexcept {
    constexpr uint64_t SPACES = 0x2020202020202020u;
    while (p != end) {
        unsigned char c = *p;
        if (c == ' ') {
#if defined(__SSE2__)
            const __m128i spaces = _mm_set1_epi8(' ');
            while (end - p >= 16) {
                __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                unsigned same = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, spaces)));
                unsigned other = ~same & 0xFFFFu;
                if (other != 0) {
                    p += std::countr_zero(other);
                    break;
                }
                p += 16;
            }
            if (end - p >= 16) continue;  // stopped at a byte other than a space
#endif
            while (end - p >= 8) {
                uint64_t w;
                std::memcpy(&w, p, 8);
                if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
                w ^= SPACES;  // zero bytes are spaces; the lowest nonzero byte ends the run
                if (w != 0) {
                    p += std::countr_zero(w) >> 3;
                    break;
                }
                p += 8;
            }
            if (p == end || *p != ' ') continue;
        } else if (!is_json_whitespace(c)) {
            break;
        }
        ++p;
    }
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
        // Compact documents have no whitespace at all: one compare settles the common case.
        if (next != stop && *next <= 0x20) next = skip_whitespace_run(next, stop);
    }
};

}  // namespace dralix
