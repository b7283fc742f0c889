// The UTF-8 well-formedness check against a reference that decodes each sequence and applies
// RFC 3629 by value: every 1-, 2- and 3-byte sequence, and 4-byte sequences over every lead byte
// and every second byte, inside ASCII padding that walks the 8-byte fast path's boundaries, and
// amid two-byte and three-byte letters that walk the windows of the steps over runs of one script.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "de/utf8.cpp"

namespace {

// Length of the one well-formed character at the start of s[0, n), or 0.
size_t reference_char(const unsigned char* s, size_t n) {
    unsigned char b = s[0];
    size_t len;
    uint32_t cp;
    if (b < 0x80) return 1;
    if ((b & 0xE0) == 0xC0) len = 2, cp = b & 0x1F;
    else if ((b & 0xF0) == 0xE0) len = 3, cp = b & 0x0F;
    else if ((b & 0xF8) == 0xF0) len = 4, cp = b & 0x07;
    else return 0;
    if (n < len) return 0;
    for (size_t i = 1; i < len; ++i) {
        if ((s[i] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (s[i] & 0x3F);
    }
    static const uint32_t MIN[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < MIN[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

bool reference(const unsigned char* s, size_t n) {
    for (size_t i = 0; i < n;) {
        size_t len = reference_char(s + i, n - i);
        if (!len) return false;
        i += len;
    }
    return true;
}

int failures = 0;

void report(const unsigned char* seq, size_t len, const char* where, size_t before, size_t after) {
    if (++failures < 20) {
        std::printf("mismatch:");
        for (size_t i = 0; i < len; ++i) std::printf(" %02X", seq[i]);
        std::printf(" (%s %zu, %zu)\n", where, before, after);
    }
}

// Amid characters of one script, so that the steps that take several two-byte or three-byte
// sequences at once meet the sequence at each position of their window.
void check_amid(const unsigned char* seq, size_t len, const char* letter) {
    size_t width = std::strlen(letter);
    unsigned char buffer[64];
    for (size_t before = 0; before < 5; ++before) {
        for (size_t after = 0; after < 5; after += 4) {
            size_t n = 0;
            for (size_t i = 0; i < before; ++i, n += width) std::memcpy(buffer + n, letter, width);
            std::memcpy(buffer + n, seq, len);
            n += len;
            for (size_t i = 0; i < after; ++i, n += width) std::memcpy(buffer + n, letter, width);
            if (dralix::is_well_formed_utf8(buffer, n) != reference(buffer, n)) report(seq, len, letter, before, after);
        }
    }
}

// Short sequences are tried at every offset; long ones (millions of them) at a few.
void check(const unsigned char* seq, size_t len) {
    check_amid(seq, len, "\xD0\xB6");      // Cyrillic zhe
    check_amid(seq, len, "\xE4\xB8\xAD");  // CJK zhong
    unsigned char buffer[32];
    size_t step = len <= 2 ? 1 : 7;
    for (size_t pad = 0; pad < 10; pad += step) {
        std::memset(buffer, 'a', pad);
        std::memcpy(buffer + pad, seq, len);
        for (size_t tail = 0; tail < 10; tail += 9) {
            std::memset(buffer + pad + len, 'b', tail);
            size_t n = pad + len + tail;
            if (dralix::is_well_formed_utf8(buffer, n) != reference(buffer, n)) report(seq, len, "ASCII", pad, tail);
        }
    }
}

}  // namespace

int main() {
    unsigned char s[4];
    for (int a = 0; a < 256; ++a) {
        s[0] = static_cast<unsigned char>(a);
        check(s, 1);
        for (int b = 0; b < 256; ++b) {
            s[1] = static_cast<unsigned char>(b);
            check(s, 2);
            if (a < 0xE0) continue;
            for (int c = 0; c < 256; ++c) {
                s[2] = static_cast<unsigned char>(c);
                check(s, 3);
                if (a < 0xF0) continue;
                for (int d : {0x00, 0x7F, 0x80, 0x8F, 0x90, 0xBF, 0xC0, 0xFF}) {
                    s[3] = static_cast<unsigned char>(d);
                    check(s, 4);
                }
            }
        }
    }
    if (failures) {
        std::printf("%d mismatches\n", failures);
        return 1;
    }
    std::puts("utf8: all sequences agree");
    return 0;
}
