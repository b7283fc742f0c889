#include "de/str_from_utf8.h"

#include "de/compact_str.h"
#include "de/utf8.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "compiler/cpu_features.h"
#include "simd/instruction_set.h"
#include "simd/widen_utf8.h"
#include "simd/widen_utf8_avx2.h"
#include "simd/widen_utf8_avx512.h"
#include "simd/words.h"

namespace dralix {

namespace {

#if defined(DRALIX_SIMD_BLOCK)
// Loaded at LAST_BYTES + r (1 ... 15): flags on the last r bytes of a block.
alignas(16) constexpr unsigned char LAST_BYTES[32] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
#endif

// The shape of the str, taken without validating: the number of continuation bytes (0x80..0xBF,
// the bytes that start no code point) and the greatest byte. For well-formed text the
// first is the length of the str and the second bounds its widest character, since a lead byte
// fixes its code point's range.
inline void measure(const unsigned char* p, const unsigned char* end, size_t* continuation_count,
                    unsigned* greatest, size_t* high_count) noexcept {
    size_t continuations = 0;
    size_t highs = 0;
    unsigned top = 0;
#if defined(DRALIX_SIMD_BLOCK)
    simd::Block most = simd::splat(0);
    simd::ByteCounter counter;
    simd::ByteCounter high;
    size_t length = static_cast<size_t>(end - p);
    if (length >= 16) {
        do {
            simd::Block v = simd::load(p);
            most = simd::max(most, v);
            // Signed, the continuation bytes are exactly those below -64 (0xC0).
            counter.add(simd::below_signed(v, -64));
            high.add(simd::below_signed(v, 0));
            p += 16;
        } while (end - p >= 16);
        if (p != end) {
            // The last sixteen bytes, of which only those not yet counted are counted.
            simd::Block v = simd::load(end - 16);
            most = simd::max(most, v);
            const simd::Block fresh = simd::load(LAST_BYTES + (end - p));
            counter.add(simd::below_signed(v, -64) & fresh);
            high.add(simd::below_signed(v, 0) & fresh);
        }
    } else if (length != 0) {
        // A short text, copied in front of zeros, which count as neither.
        alignas(16) unsigned char padded[16] = {};
        simd::copy_tail(padded, p, length);
        simd::Block v = simd::load(padded);
        most = v;
        counter.add(simd::below_signed(v, -64));
        high.add(simd::below_signed(v, 0));
    }
    continuations = counter.total();
    highs = high.total();
    top = simd::max_byte(most);
#else
    for (; p != end; ++p) {
        continuations += is_continuation(*p);
        highs += *p >= 0x80;
        if (*p > top) top = *p;
    }
#endif
    *continuation_count = continuations;
    *greatest = top;
    *high_count = highs;
}

// Stores eight ASCII bytes as eight units of the str's width.
template <class Unit>
inline void store_eight_ascii(Unit* o, const unsigned char* p) noexcept {
#if defined(DRALIX_SIMD_BLOCK)
    if constexpr (sizeof(Unit) > 1) {
        simd::store_widened8(o, p);
        return;
    }
#endif
    if constexpr (sizeof(Unit) == 1) {
        std::memcpy(o, p, 8);
    } else {
        for (int i = 0; i < 8; ++i) o[i] = p[i];
    }
}

// Writes the code points of `text` into a str's storage of units `Unit` a character at a time,
// checking well-formedness as it goes; false at the first fault. Runs of ASCII go eight bytes at
// once and runs of one script four characters at once, which suits text that keeps to one script
// for long (CJK, where ASCII is rare). The units must be wide enough for every character, and
// there must be room for one unit per byte that starts a code point: a well-formed prefix never
// writes more.
template <class Unit>
inline bool decode_by_character(const unsigned char* p, const unsigned char* end, Unit* o) noexcept {
    while (p != end) {
        uint32_t b = *p;
        if (b >= 0x80) {
            // The lead of a multi-byte sequence, or a fault.
#if defined(DRALIX_SIMD_BLOCK)
            size_t left = static_cast<size_t>(end - p);
            simd::Lanes16 lanes;
            if (b < 0xE0) {
                if (left >= 8 && four_two_byte_sequences(p, &lanes)) {
                    simd::store_four(o, lanes);
                    p += 8;
                    o += 4;
                    continue;
                }
            } else if (b < 0xF0) {
                if constexpr (sizeof(Unit) >= 2) {
                    if (left >= 12 && four_three_byte_sequences(p, &lanes)) {
                        simd::store_four(o, lanes);
                        p += 12;
                        o += 4;
                        continue;
                    }
                }
            } else if constexpr (sizeof(Unit) == 4) {
                // Emoji and other astral characters often come several in a row; they are the
                // code points themselves, already 32 bits wide.
                simd::Lanes32 code_points;
                if (left >= 16 && four_four_byte_sequences(p, &code_points)) {
                    simd::store(reinterpret_cast<uint32_t*>(o), code_points);
                    p += 16;
                    o += 4;
                    continue;
                }
            }
#endif
            uint32_t code_point;
            size_t n = utf8_sequence(p, static_cast<size_t>(end - p), &code_point);
            if (n == 0) return false;
            *o++ = static_cast<Unit>(code_point);
            p += n;
        } else if (end - p >= 2 && p[1] >= 0x80) {
            // One ASCII byte amid others, like the space between two words of an alphabet.
            *o++ = static_cast<Unit>(b);
            ++p;
        } else if (end - p >= 8) {
            // ASCII: eight bytes at once, or the ASCII bytes before the first that is not (at
            // least this one).
            uint64_t high = words::load8(p) & words::HIGHS;
            size_t ascii = high == 0 ? 8 : static_cast<size_t>(std::countr_zero(high)) >> 3;
            if (ascii == 8) {
                // Eight characters, so there is room for eight units.
                store_eight_ascii(o, p);
            } else {
                for (size_t i = 0; i < ascii; ++i) o[i] = p[i];
            }
            p += ascii;
            o += ascii;
        } else {
            *o++ = static_cast<Unit>(b);
            ++p;
        }
    }
    return true;
}

// Writes the code points of `text` into a str's storage of `capacity` units `Unit`, checking
// well-formedness as it goes; false at the first fault or when the characters do not fill the
// storage. Text whose widths mix goes sixteen bytes a step (simd/widen_utf8.h), or with AVX2
// 32 bytes a step where the units are two bytes (simd/widen_utf8_avx2.h); CJK text nearly
// without ASCII, a run of one width, a character at a time, four at once in its runs. With
// AVX-512, every str goes 64 bytes a step (simd/widen_utf8_avx512.h).
template <class Unit>
inline bool decode_utf8(const unsigned char* p, const unsigned char* end, Unit* o, size_t capacity,
                        bool mostly_one_script) noexcept {
#if defined(DRALIX_SIMD_BLOCK)
#if defined(DRALIX_SIMD_AVX512)
    // Sixty-four bytes a step with few branches, whatever the mix: runs of one script as well.
    if (cpu_has_avx512_vbmi2()) return simd::widen_utf8_avx512(p, end, o, capacity);
#endif
#if defined(DRALIX_SIMD_AVX2)
    if constexpr (sizeof(Unit) == 2) {
        if (!mostly_one_script && cpu_has_avx2()) return simd::widen_utf8_avx2(p, end, o, capacity);
    }
#endif
#if defined(DRALIX_SIMD_SSSE3)
    if (!mostly_one_script && cpu_has_ssse3()) return simd::widen_utf8_ssse3(p, end, o, capacity);
#endif
    if (!mostly_one_script) return simd::widen_utf8(p, end, o, capacity);
#else
    (void)capacity;
    (void)mostly_one_script;
#endif
    return decode_by_character(p, end, o);
}

PyObject* by_interpreter(const unsigned char* text, size_t length) noexcept {
    return PyUnicode_FromStringAndSize(reinterpret_cast<const char*>(text), static_cast<Py_ssize_t>(length));
}

// The str of `chars` characters of units `Unit` that the text [text, end) decodes to; the
// interpreter's own decode (and its error) when the text is not well formed.
template <class Unit>
PyObject* decoded_str(const unsigned char* text, const unsigned char* end, size_t chars,
                      bool mostly_one_script) noexcept {
    PyObject* s = new_compact_str<static_cast<int>(sizeof(Unit))>(chars);
    if (!s) return nullptr;
    if (decode_utf8(text, end, static_cast<Unit*>(PyUnicode_DATA(s)), chars, mostly_one_script)) return s;
    Py_DECREF(s);
    return by_interpreter(text, static_cast<size_t>(end - text));
}

}  // namespace

PyObject* str_from_utf8(const unsigned char* text, size_t length) noexcept {
    TextShape shape;
    return str_from_utf8(text, length, shape);
}

PyObject* str_from_utf8(const unsigned char* text, size_t length, const TextShape& counted) noexcept {
    const unsigned char* end = text + length;
    size_t continuations;
    unsigned greatest;
    size_t highs;
    if (counted.known) {
        continuations = counted.continuations;
        greatest = counted.greatest;
        highs = counted.highs;
    } else {
        measure(text, end, &continuations, &greatest, &highs);
    }
    // Fewer than one byte in 32 ASCII and no character of four bytes: a run of one script, as CJK
    // text nearly without Latin tokens or digits is. Words between spaces, and emoji among other
    // scripts, change width too often for its runs.
    const bool mostly_one_script = highs >= length - length / 32 && greatest < 0xF0;
    size_t chars = length - continuations;
    if (chars < 2) return by_interpreter(text, length);
    // Up to 0xC3 a lead byte starts at most U+00FF, up to 0xEF at most U+FFFF; the greatest lead
    // of well-formed text occurs, so the bound is the width the interpreter would choose.
    if (greatest <= 0xC3) return decoded_str<Py_UCS1>(text, end, chars, mostly_one_script);
    if (greatest <= 0xEF) return decoded_str<Py_UCS2>(text, end, chars, mostly_one_script);
    return decoded_str<Py_UCS4>(text, end, chars, mostly_one_script);
}

}  // namespace dralix
