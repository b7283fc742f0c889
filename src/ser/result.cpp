#include "ser/result.h"

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "simd/instruction_set.h"
#include "simd/widen_utf8.h"

namespace dralix {

namespace {

// Decodes UTF-8 that is known to be well formed (every multi-byte sequence was copied from a str's
// own UTF-8 form) into `out`, whose characters all fit Char. Returns false if the input and the
// output do not end together, which the tracking makes impossible; nothing is written past either
// end in any case.
template <class Char>
bool decode_known_utf8(const unsigned char* in, size_t length, Char* out, size_t characters) noexcept {
#if defined(DRALIX_SIMD_BLOCK)
    return simd::widen_utf8<Char, false>(in, in + length, out, characters);
#else
    const unsigned char* end = in + length;
    Char* out_end = out + characters;
    while (in < end && out < out_end) {
        unsigned b = *in;
        if (b < 0x80) {
            *out++ = static_cast<Char>(b);
            in += 1;
        } else if (b < 0xE0) {
            if (end - in < 2) return false;
            *out++ = static_cast<Char>(((b & 0x1F) << 6) | (in[1] & 0x3F));
            in += 2;
        } else if (sizeof(Char) >= 2 && b < 0xF0) {
            if (end - in < 3) return false;
            *out++ = static_cast<Char>(((b & 0x0F) << 12) | ((in[1] & 0x3F) << 6) | (in[2] & 0x3F));
            in += 3;
        } else if (sizeof(Char) == 4) {
            if (end - in < 4) return false;
            *out++ = static_cast<Char>(((b & 0x07) << 18) | ((in[1] & 0x3F) << 12) | ((in[2] & 0x3F) << 6) |
                                       (in[3] & 0x3F));
            in += 4;
        } else {
            return false;
        }
    }
    return in == end && out == out_end;
#endif
}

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
    PyObject* text = PyUnicode_New(static_cast<Py_ssize_t>(characters), max_char);
    if (!text) return nullptr;
    void* data = PyUnicode_DATA(text);
    bool ok;
    switch (width) {
    case TextWidth::Ascii:
        ok = characters == buffer.size();
        if (ok) std::memcpy(data, bytes, characters);
        break;
    case TextWidth::Latin1:
        ok = decode_known_utf8(bytes, buffer.size(), static_cast<Py_UCS1*>(data), characters);
        break;
    case TextWidth::Ucs2:
        ok = decode_known_utf8(bytes, buffer.size(), static_cast<Py_UCS2*>(data), characters);
        break;
    default:
        ok = decode_known_utf8(bytes, buffer.size(), static_cast<Py_UCS4*>(data), characters);
        break;
    }
    if (!ok) tracking_broken();
    return text;
}

}  // namespace dralix
