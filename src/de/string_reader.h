#pragma once
// The string reader: the body of one JSON string (key or value), from just past its opening quote
// to just past its closing quote. Strings without a backslash are handed to the builder straight
// from the input bytes; from the first backslash on the content is rebuilt in a scratch buffer.
// UTF-8 validity is left to the builder's string event, once per string.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "compiler/compiler.h"
#include "de/builder.h"
#include "de/input_cursor.h"
#include "de/parse_error.h"
#include "de/scratch_buffer.h"
#include "de/utf8.h"
#include "de/string_scan.h"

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
    if (cursor.remaining() < 4) return ParseErrorKind::UnexpectedEof;
    const unsigned char* p = cursor.next;
    uint32_t a = HEX_VALUES.value[p[0]], b = HEX_VALUES.value[p[1]];
    uint32_t c = HEX_VALUES.value[p[2]], d = HEX_VALUES.value[p[3]];
    if ((a | b | c | d) > 0xF) {
        // The four bytes may end inside a character: the escape is then reported past that
        // character, on a character boundary. Only bytes that are not UTF-8 even with the rest of
        // their character are an encoding error, reported before the escape is consumed.
        size_t length = 4;
        while (!is_well_formed_utf8(p, length)) {
            if (length == 7 || length == cursor.remaining() || (p[length] & 0xC0) != 0x80)
                return ParseErrorKind::InvalidUtf8;
            ++length;
        }
        cursor.advance(length);
        return ParseErrorKind::InvalidEscape;
    }
    cursor.advance(4);
    *unit = (a << 12) | (b << 8) | (c << 4) | d;
    return Step::ok();
}

// Decodes one escape; the backslash is consumed and a byte follows it. Appends its UTF-8 bytes;
// ORs into `high` a nonzero value when they are not ASCII.
inline Step read_escape(InputCursor& cursor, ScratchBuffer& content, uint64_t& high) noexcept {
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
        high |= unit >= 0x80;
        if (unit - 0xD800u >= 0x800u) {
            return content.append_code_point(unit) ? Step::ok() : Step(ParseErrorKind::NoMemory);
        }
        // A surrogate escape is only meaningful as a high half followed by an escaped low half.
        if (unit >= 0xDC00u) return ParseErrorKind::InvalidEscape;
        if (cursor.remaining() < 2 || cursor.next[0] != '\\' || cursor.next[1] != 'u')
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
        // A non-ASCII escape byte leads a character: the error stands past all of it, on a
        // character boundary.
        for (int more = 0; escape >= 0xC0 && more < 3 && !cursor.at_end() && (*cursor.next & 0xC0) == 0x80; ++more)
            cursor.advance(1);
        return ParseErrorKind::InvalidEscape;
    }
    return content.append_byte(simple) ? Step::ok() : Step(ParseErrorKind::NoMemory);
}

// The rest of a string from its first backslash (the cursor stands on it); `start` is the first
// byte of the content, and `high` is nonzero when the bytes before the backslash are not ASCII.
// `content` is the parse's one scratch buffer, emptied here: reusing it spares an allocation and
// its regrowth per escaped string. Runs of plain bytes between escapes are found with the bulk
// scan and copied whole; only the bytes that end a run are examined singly.
template <Builder B>
DRALIX_NEVER_INLINE Step read_escaped_string(InputCursor& cursor, B& builder, ScratchBuffer& content,
                                             const unsigned char* start, uint64_t high,
                                             typename B::Value& out) noexcept {
    content.clear();
    if (!content.append(start, static_cast<size_t>(cursor.next - start))) return ParseErrorKind::NoMemory;
    for (;;) {
        const unsigned char* p = cursor.next;
        const unsigned char* end = cursor.end();
        if (p != end && !is_string_special(*p)) {
            const unsigned char* q = scan_string(p, end, high);
            if (!content.append(p, static_cast<size_t>(q - p))) return ParseErrorKind::NoMemory;
            cursor.seek(q);
        }
        if (cursor.at_end()) return ParseErrorKind::UnexpectedEof;
        unsigned char c = cursor.take();
        if (c == '"') return builder.string(content.data(), content.size(), high == 0, out);
        if (c == '\\') {
            if (cursor.at_end()) return ParseErrorKind::UnexpectedEof;
            Step step = read_escape(cursor, content, high);
            if (step.failed()) return step;
            continue;
        }
        // A byte below 0x20, consumed already, unlike on the escape-free path: reported one byte
        // later.
        return ParseErrorKind::UnescapedControl;
    }
}

// The opening quote is consumed. Leaves the cursor where an error is to be reported, or just past
// the closing quote. A member key without escapes goes to the builder's key event.
template <bool IS_KEY = false, Builder B>
inline Step read_string(InputCursor& cursor, B& builder, ScratchBuffer& scratch,
                        typename B::Value& out) noexcept {
    const unsigned char* start = cursor.next;
    const unsigned char* end = cursor.end();
    uint64_t high = 0;
    // Values are the long strings, and the builder that makes strs sizes a non-ASCII one by its
    // shape: counted in the scan, it costs no second pass. Keys are short and mostly ASCII.
    constexpr bool MEASURED = !IS_KEY && requires { requires B::MEASURES_TEXT; };
    TextShape shape;
    const unsigned char* p;
    if constexpr (MEASURED) {
        p = scan_string_measured(start, end, high, shape);
    } else {
        p = scan_string(start, end, high);
    }
    if (p == end) {
        cursor.seek(end);
        return ParseErrorKind::UnexpectedEof;
    }
    if (*p == '"') {
        cursor.seek(p + 1);
        if constexpr (IS_KEY) return builder.key(start, static_cast<size_t>(p - start), high == 0, out);
        if constexpr (MEASURED) {
            if (high != 0) return builder.measured_string(start, static_cast<size_t>(p - start), shape, out);
        }
        return builder.string(start, static_cast<size_t>(p - start), high == 0, out);
    }
    cursor.seek(p);
    if (*p != '\\') return ParseErrorKind::UnescapedControl;
    return read_escaped_string(cursor, builder, scratch, start, high, out);
}

}  // namespace dralix
