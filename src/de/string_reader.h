#pragma once
// The string reader: the body of one JSON string (key or value), from just past its opening quote
// to just past its closing quote. Strings without a backslash are handed to the builder straight
// from the input bytes; from the first backslash on the content is rebuilt in a scratch buffer.
// UTF-8 validity is left to the builder's string event, once per string.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "de/builder.h"
#include "de/input_cursor.h"
#include "de/parse_error.h"
#include "de/scratch_buffer.h"
#include "de/utf8.h"
#include "simd/find_string_special.h"

namespace dralix {

// HEX_VALUES[b]: the value of the hexadecimal digit b, or 0xFF when b is not one. (HEX_DIGITS is
// the writer's digit table; the names must differ, inline variables of one name are merged.)
inline constexpr struct HexDigits {
    uint8_t value[256];
    constexpr HexDigits() : value() {
        for (int b = 0; b < 256; ++b) value[b] = 0xFF;
        for (int d = 0; d < 10; ++d) value['0' + d] = static_cast<uint8_t>(d);
        for (int d = 0; d < 6; ++d) {
            value['a' + d] = static_cast<uint8_t>(10 + d);
            value['A' + d] = static_cast<uint8_t>(10 + d);
        }
    }
} HEX_VALUES;

// Reads the four bytes after "u" (or after the second "\u" of a pair) into `unit`; the cursor
// stands on the first of them and moves past them on success.
inline Step read_code_unit(InputCursor& cursor, uint32_t* unit) noexcept {
    if (cursor.remaining < 4) return ParseErrorKind::UnexpectedEof;
    const unsigned char* p = cursor.next;
    uint32_t a = HEX_VALUES.value[p[0]], b = HEX_VALUES.value[p[1]];
    uint32_t c = HEX_VALUES.value[p[2]], d = HEX_VALUES.value[p[3]];
    if ((a | b | c | d) > 0xF) {
        // Bytes that are not even UTF-8 on their own are reported before the escape is consumed.
        if (!is_well_formed_utf8(p, 4)) return ParseErrorKind::InvalidUtf8;
        cursor.advance(4);
        return ParseErrorKind::InvalidEscape;
    }
    cursor.advance(4);
    *unit = (a << 12) | (b << 8) | (c << 4) | d;
    return Step::ok();
}

// Decodes one escape; the backslash is consumed and a byte follows it. Appends its UTF-8 bytes.
inline Step read_escape(InputCursor& cursor, ScratchBuffer& content) noexcept {
    unsigned char escape = cursor.take();
    unsigned char simple;
    switch (escape) {
    case '"': simple = '"'; break;
    case '\\': simple = '\\'; break;
    case '/': simple = '/'; break;
    case 'b': simple = 0x08; break;
    case 'f': simple = 0x0C; break;
    case 'n': simple = 0x0A; break;
    case 'r': simple = 0x0D; break;
    case 't': simple = 0x09; break;
    case 'u': {
        uint32_t unit;
        Step step = read_code_unit(cursor, &unit);
        if (step.failed()) return step;
        if (unit - 0xD800u >= 0x800u) {
            return content.append_code_point(unit) ? Step::ok() : Step(ParseErrorKind::NoMemory);
        }
        // A surrogate escape is only meaningful as a high half followed by an escaped low half.
        if (unit >= 0xDC00u) return ParseErrorKind::InvalidEscape;
        if (cursor.remaining < 2 || cursor.next[0] != '\\' || cursor.next[1] != 'u')
            return ParseErrorKind::InvalidEscape;
        cursor.advance(2);
        uint32_t low;
        step = read_code_unit(cursor, &low);
        if (step.failed()) return step;
        if (low - 0xDC00u >= 0x400u) return ParseErrorKind::InvalidEscape;
        uint32_t code_point = 0x10000u + ((unit - 0xD800u) << 10) + (low - 0xDC00u);
        return content.append_code_point(code_point) ? Step::ok() : Step(ParseErrorKind::NoMemory);
    }
    default:
        return ParseErrorKind::InvalidEscape;
    }
    return content.append_byte(simple) ? Step::ok() : Step(ParseErrorKind::NoMemory);
}

// The rest of a string from its first backslash (the cursor stands on it); `start` is the first
// byte of the content. Every byte from here on is examined singly.
template <Builder B>
[[gnu::noinline]] Step read_escaped_string(InputCursor& cursor, B& builder, const unsigned char* start,
                                           typename B::Value& out) noexcept {
    ScratchBuffer content;
    if (!content.append(start, static_cast<size_t>(cursor.next - start))) return ParseErrorKind::NoMemory;
    for (;;) {
        if (cursor.at_end()) return ParseErrorKind::UnexpectedEof;
        unsigned char c = cursor.take();
        if (c == '"') return builder.string(content.data(), content.size(), out);
        if (c == '\\') {
            if (cursor.at_end()) return ParseErrorKind::UnexpectedEof;
            Step step = read_escape(cursor, content);
            if (step.failed()) return step;
            continue;
        }
        // Consumed already, unlike on the escape-free path: reported one byte later.
        if (c < 0x20) return ParseErrorKind::UnescapedControl;
        if (!content.append_byte(c)) return ParseErrorKind::NoMemory;
    }
}

// The opening quote is consumed. Leaves the cursor where an error is to be reported, or just past
// the closing quote.
template <Builder B>
inline Step read_string(InputCursor& cursor, B& builder, typename B::Value& out) noexcept {
    const unsigned char* start = cursor.next;
    const unsigned char* end = cursor.end();
    const unsigned char* p = start + find_string_special(start, cursor.remaining);
    for (;; ++p) {
        if (p == end) {
            cursor.seek(end);
            return ParseErrorKind::UnexpectedEof;
        }
        unsigned char c = *p;
        if (c == '"') {
            cursor.seek(p + 1);
            return builder.string(start, static_cast<size_t>(p - start), out);
        }
        if (c == '\\') break;
        if (c < 0x20) {
            cursor.seek(p);
            return ParseErrorKind::UnescapedControl;
        }
    }
    cursor.seek(p);
    return read_escaped_string(cursor, builder, start, out);
}

}  // namespace dralix
