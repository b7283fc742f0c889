#pragma once
// The parser's read position over a borrowed byte view. The reported position of an error is
// total - remaining: a 0-based byte offset that counts leading whitespace.
#include <cstddef>
#include <cstdint>

namespace dralix {

// Space, tab, line feed and carriage return, and nothing else: bit (b - 0x09) of 0x800013.
inline bool is_json_whitespace(unsigned char b) noexcept {
    unsigned shift = static_cast<unsigned>(b) - 0x09u;
    return shift < 24 && ((0x800013u >> shift) & 1u);
}

inline bool is_digit(unsigned char b) noexcept { return static_cast<unsigned char>(b - '0') < 10; }

struct InputCursor {
    const unsigned char* next;  // first unread byte
    size_t remaining;           // unread bytes
    size_t total;               // length of the whole input

    InputCursor(const unsigned char* bytes, size_t length) noexcept
        : next(bytes), remaining(length), total(length) {}

    bool at_end() const noexcept { return remaining == 0; }
    unsigned char peek() const noexcept { return *next; }
    unsigned char take() noexcept {
        --remaining;
        return *next++;
    }
    void advance(size_t n) noexcept {
        next += n;
        remaining -= n;
    }
    // Moves to `p`, which lies between `next` and end().
    void seek(const unsigned char* p) noexcept {
        remaining -= static_cast<size_t>(p - next);
        next = p;
    }
    const unsigned char* end() const noexcept { return next + remaining; }
    size_t position() const noexcept { return total - remaining; }

    void skip_whitespace() noexcept {
        // Compact documents have no whitespace at all: one compare settles the common case.
        while (remaining != 0 && *next <= 0x20 && is_json_whitespace(*next)) advance(1);
    }
};

}  // namespace dralix
