#include "ser/write_str.h"

namespace dralix {

namespace {

// The digits of \u00XX escapes, lower case. Private to this file: the name is short and common.
constexpr char HEX_DIGITS[16] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};

}  // namespace

bool write_str_escaping(OutputBuffer& out, const unsigned char* bytes, size_t length, size_t i, bool as_key) noexcept {
    // Invariant: the room reserved covers the unwritten input bytes and the closing quote (and
    // colon), so clean runs need no check; an escape grows its byte by 1 or 5 and reserves that.
    size_t closing = as_key ? 2 : 1;
    while (i < length) {
        unsigned char b = bytes[i++];
        size_t rest = length - i + closing;  // the bytes after b and the closing ones
        if (b == '"' || b == '\\') {
            if (!out.reserve(2 + rest)) return false;
            char escape[2] = {'\\', static_cast<char>(b)};
            out.put(escape, 2);
        } else {
            if (!out.reserve(6 + rest)) return false;
            char escape[6] = {'\\', 'u', '0', '0', HEX_DIGITS[b >> 4], HEX_DIGITS[b & 0xF]};
            out.put(escape, 6);
        }
        size_t clean = copy_clean(bytes + i, length - i, out.tail());
        out.advance(clean);
        i += clean;
    }
    out.put("\":", closing);
    return true;
}

}  // namespace dralix
