#include "ser/result.h"

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "compiler/compiler.h"
#include "compiler/cpu_features.h"
#include "simd/instruction_set.h"
#include "simd/widen_utf8.h"
#include "simd/widen_utf8_avx512.h"

namespace dralix {

namespace {

// Decodes the encoder's own UTF-8 [in, in + length) (every multi-byte sequence was copied from a
// str's own UTF-8 form) into at most `room` characters at out, all of which fit Char. Returns how
// many were written, or SIZE_MAX when they do not fit, which the tracking makes impossible. The
// bytes between the copied strs are mostly ASCII: punctuation, keys, numbers, ASCII strs, and the
// few short or escaped non-ASCII strs, often only a few dozen bytes between two copied strs. So
// the last block of a piece may reach past it: `readable` bytes of text follow `in`, and the room
// is the rest of the str's, written over by the next pieces in turn.
template <class Char>
size_t decode_known_utf8(const unsigned char* in, size_t length, Char* out, size_t room,
                         [[maybe_unused]] size_t readable) noexcept {
    const unsigned char* end = in + length;
    Char* const start = out;
    Char* const out_end = out + room;
#if defined(DRALIX_SIMD_BLOCK)
    const unsigned char* const read_end = in + readable;
#endif
    while (in < end && out < out_end) {
#if defined(DRALIX_SIMD_BLOCK)
        // The ASCII run ahead is widened sixteen bytes at a time; the block that holds a
        // multi-byte sequence, or the piece's end, is widened whole but kept only up to its first
        // non-ASCII byte or that end.
        while (end - in >= 16 && out_end - out >= 16) {
            simd::Block block = simd::load(in);
            if (simd::high_bytes(block).any()) break;
            simd::store_widened(out, block);
            in += 16;
            out += 16;
        }
        if (in == end) break;
        if (read_end - in >= 16 && out_end - out >= 16) {
            simd::Block block = simd::load(in);
            simd::ByteMask non_ascii = simd::high_bytes(block);
            size_t run = non_ascii.any() ? non_ascii.first() : 16;
            size_t left = static_cast<size_t>(end - in);
            simd::store_widened(out, block);
            if (run >= left) {
                out += left;
                in = end;
                break;
            }
            in += run;
            out += run;
        }
#endif
        // One character, then the rest of a run of non-ASCII ones (a word in another script)
        // without going back to the block test.
        do {
            unsigned b = *in;
            if (b < 0x80) {
                *out++ = static_cast<Char>(b);
                in += 1;
                break;
            }
            if (b < 0xE0) {
                if (end - in < 2) return SIZE_MAX;
                *out++ = static_cast<Char>(((b & 0x1F) << 6) | (in[1] & 0x3F));
                in += 2;
            } else if (sizeof(Char) >= 2 && b < 0xF0) {
                if (end - in < 3) return SIZE_MAX;
                *out++ = static_cast<Char>(((b & 0x0F) << 12) | ((in[1] & 0x3F) << 6) | (in[2] & 0x3F));
                in += 3;
            } else if (sizeof(Char) == 4) {
                if (end - in < 4) return SIZE_MAX;
                *out++ = static_cast<Char>(((b & 0x07) << 18) | ((in[1] & 0x3F) << 12) | ((in[2] & 0x3F) << 6) |
                                           (in[3] & 0x3F));
                in += 4;
            } else {
                return SIZE_MAX;
            }
        } while (in < end && out < out_end && *in >= 0x80);
    }
    return in == end ? static_cast<size_t>(out - start) : SIZE_MAX;
}

// The n characters of a str's storage, units From, as units To (at least as wide).
template <class From, class To>
inline void widen_units(const From* from, size_t n, To* to) noexcept {
    if constexpr (sizeof(From) == sizeof(To)) {
        std::memcpy(to, from, n * sizeof(To));
    } else {
        for (size_t i = 0; i < n; ++i) to[i] = from[i];
    }
}

// The characters of `str` at out, room for `room`: how many, or SIZE_MAX when the str is wider
// than Char or longer than the room.
template <class Char>
size_t copy_characters(PyObject* str, Char* out, size_t room) noexcept {
    size_t n = static_cast<size_t>(PyUnicode_GET_LENGTH(str));
    if (n > room) return SIZE_MAX;
    switch (PyUnicode_KIND(str)) {
    case PyUnicode_1BYTE_KIND: widen_units(PyUnicode_1BYTE_DATA(str), n, out); return n;
    case PyUnicode_2BYTE_KIND:
        if constexpr (sizeof(Char) >= 2) {
            widen_units(PyUnicode_2BYTE_DATA(str), n, out);
            return n;
        }
        return SIZE_MAX;
    default:
        if constexpr (sizeof(Char) == 4) {
            widen_units(PyUnicode_4BYTE_DATA(str), n, out);
            return n;
        }
        return SIZE_MAX;
    }
}

// Whether the literal whose content starts at `content` holds the `length` bytes of its str's UTF-8
// form unchanged. Then the byte after them is the closing quote, and the one before it is not a
// backslash (that would have been escaped). Had anything been escaped, the content would be longer,
// and every quote inside it follows a backslash.
inline bool written_unescaped(const unsigned char* content, size_t length) noexcept {
    return content[length] == '"' && content[length - 1] != '\\';
}

// The strs lie wherever the allocator put them, so the processor cannot guess the next one's
// address; the records can. A compact str's characters follow its header, so the first two cache
// lines hold the start of both (the rest of a long one the processor fetches as it reads along).
// Asked for this many strs ahead, they arrive in time for their copy.
constexpr size_t COPIES_AHEAD = 4;
inline void prefetch_str(PyObject* str) noexcept {
    prefetch(str);
    prefetch(reinterpret_cast<const char*>(str) + 64);
}

// Fills the str's `characters` units from the text: the strs written without escapes copied from
// their own storage, the bytes between them decoded (with the literals of those with escapes).
// False if the pieces and the count disagree, which the tracking makes impossible.
template <class Char>
bool fill(const OutputBuffer& buffer, Char* out, size_t characters) noexcept {
    const auto* text = reinterpret_cast<const unsigned char*>(buffer.data());
    const size_t size = buffer.size();
    size_t at = 0;
    size_t written = 0;
    const CopiedStr* copied = buffer.copied_strs();
    const size_t count = buffer.copied_count();
    for (size_t i = 0; i < count && i < COPIES_AHEAD; ++i) prefetch_str(copied[i].str);
    for (size_t i = 0; i <= count; ++i) {
        if (i + COPIES_AHEAD < count) prefetch_str(copied[i + COPIES_AHEAD].str);
        if (i < count && !written_unescaped(text + copied[i].offset, copied[i].length)) continue;
        size_t until = i < count ? copied[i].offset : size;
        size_t n = decode_known_utf8(text + at, until - at, out + written, characters - written, size - at);
        if (n == SIZE_MAX) return false;
        written += n;
        if (i == count) break;
        n = copy_characters(copied[i].str, out + written, characters - written);
        if (n == SIZE_MAX) return false;
        written += n;
        at = until + copied[i].length;
    }
    return written == characters;
}

#if defined(DRALIX_SIMD_AVX512)
// The whole text decoded into the str's `characters` units, validated on the way as that step
// always is; false if it is not well formed or the count disagrees, which the tracking makes
// impossible.
template <class Char>
bool decode_whole(const OutputBuffer& buffer, Char* out, size_t characters) noexcept {
    const auto* text = reinterpret_cast<const unsigned char*>(buffer.data());
    return simd::widen_utf8_avx512(text, text + buffer.size(), out, characters);
}
#endif

[[noreturn]] void tracking_broken() noexcept {
    std::fputs("dralix: encoder text tracking does not match its output\n", stderr);
    std::abort();
}

}  // namespace

PyObject* ascii_to_str(const char* text, size_t length) noexcept {
    PyObject* str = PyUnicode_New(static_cast<Py_ssize_t>(length), 0x7F);
    if (str) std::memcpy(PyUnicode_DATA(str), text, length);
    return str;
}

PyObject* buffer_to_str(const OutputBuffer& buffer) noexcept {
    auto length = static_cast<Py_ssize_t>(buffer.size());
    const auto* bytes = reinterpret_cast<const unsigned char*>(buffer.data());
    TextWidth width = buffer.width();
    if (width == TextWidth::Unknown || length == 0)
        return PyUnicode_FromStringAndSize(buffer.data(), length);
    size_t characters = buffer.characters();
    Py_UCS4 max_char = width == TextWidth::Ascii    ? 0x7F
                       : width == TextWidth::Latin1 ? 0xFF
                       : width == TextWidth::Ucs2   ? 0xFFFF
                                                    : 0x10FFFF;
    const size_t unit = width == TextWidth::Ucs4 ? 4 : width == TextWidth::Ucs2 ? 2 : 1;
    // The str's storage and the text's, alive together for a moment; only a hint, saturated where
    // it would wrap (PyUnicode_New then fails on its own).
    size_t result_bytes, together;
    if (mul_overflow(characters, unit, &result_bytes) || add_overflow(result_bytes, buffer.capacity(), &together))
        together = SIZE_MAX;
    keep_heap_for(together);
    PyObject* text = PyUnicode_New(static_cast<Py_ssize_t>(characters), max_char);
    if (!text) return nullptr;
    void* data = PyUnicode_DATA(text);
    bool ok;
#if defined(DRALIX_SIMD_AVX512)
    if (width != TextWidth::Ascii && !buffer.records_copies() && cpu_has_avx512_vbmi2()) {
        ok = width == TextWidth::Latin1 ? decode_whole(buffer, static_cast<Py_UCS1*>(data), characters)
             : width == TextWidth::Ucs2 ? decode_whole(buffer, static_cast<Py_UCS2*>(data), characters)
                                        : decode_whole(buffer, static_cast<Py_UCS4*>(data), characters);
        if (ok) return text;
        // Unreachable while the tracking holds; the interpreter's decode is right either way.
        Py_DECREF(text);
        return PyUnicode_FromStringAndSize(buffer.data(), length);
    }
#endif
    switch (width) {
    case TextWidth::Ascii:
        ok = characters == buffer.size();
        if (ok) std::memcpy(data, bytes, characters);
        break;
    case TextWidth::Latin1: ok = fill(buffer, static_cast<Py_UCS1*>(data), characters); break;
    case TextWidth::Ucs2: ok = fill(buffer, static_cast<Py_UCS2*>(data), characters); break;
    default: ok = fill(buffer, static_cast<Py_UCS4*>(data), characters); break;
    }
    if (!ok) tracking_broken();
    return text;
}

}  // namespace dralix
