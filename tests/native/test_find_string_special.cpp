// The string byte scans against plain references: find_string_special against the walk of 8-byte
// blocks, stopping at the first block with a special byte, then at most one 4-byte step; and
// copy_clean against the position of the first special byte and a byte-wise copy. Every input
// (and copy_clean's destination) ends at the last byte before an inaccessible page, so any read
// or write past the end crashes the test.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "simd/copy_clean.h"
#include "simd/find_string_special.h"

namespace {

size_t reference(const unsigned char* bytes, size_t length) {
    auto special = [](unsigned char b) { return b < 0x20 || b == 0x22 || b == 0x5C; };
    size_t p = 0;
    for (size_t block = 0; block < length / 8; ++block) {
        bool clean = true;
        for (size_t i = 0; i < 8; ++i) clean = clean && !special(bytes[8 * block + i]);
        if (!clean) break;
        p += 8;
    }
    if (length - p >= 4) {
        bool clean = true;
        for (size_t i = 0; i < 4; ++i) clean = clean && !special(bytes[p + i]);
        if (clean) p += 4;
    }
    return p;
}

size_t first_special(const unsigned char* bytes, size_t length) {
    size_t i = 0;
    while (i < length && !(bytes[i] < 0x20 || bytes[i] == 0x22 || bytes[i] == 0x5C)) ++i;
    return i;
}

// An area of `length` bytes that ends exactly at a page that cannot be read or written.
struct Guarded {
    unsigned char* page_end;
    Guarded() {
        long page = sysconf(_SC_PAGESIZE);
        void* area = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (area == MAP_FAILED) std::abort();
        page_end = static_cast<unsigned char*>(area) + page;
        if (mprotect(page_end, page, PROT_NONE) != 0) std::abort();
    }
    unsigned char* place(const unsigned char* bytes, size_t length) {
        unsigned char* start = page_end - length;
        std::memcpy(start, bytes, length);
        return start;
    }
};

int failures = 0;

void report(const char* what, const char* function, const unsigned char* bytes, size_t length, size_t got,
            size_t want) {
    if (++failures <= 20) {
        std::printf("%s: %s, length %zu: got %zu, want %zu; bytes:", function, what, length, got, want);
        for (size_t i = 0; i < length; ++i) std::printf(" %02x", bytes[i]);
        std::printf("\n");
    }
}

void check_copy(Guarded& source_area, Guarded& destination_area, const unsigned char* bytes, size_t length,
                const char* what) {
    unsigned char* source = source_area.place(bytes, length);
    char* destination = reinterpret_cast<char*>(destination_area.page_end - length);
    std::memset(destination, 0xEE, length);
    size_t got = dralix::copy_clean(source, length, destination);
    size_t want = first_special(source, length);
    if (got != want || std::memcmp(destination, source, got) != 0) report(what, "copy_clean", bytes, length, got, want);
}

void check(Guarded& guard, const unsigned char* bytes, size_t length, const char* what) {
    static Guarded copy_source, copy_destination;
    check_copy(copy_source, copy_destination, bytes, length, what);
    unsigned char* placed = guard.place(bytes, length);
    size_t got = dralix::find_string_special(placed, length);
    size_t want = reference(placed, length);
    if (got != want) report(what, "find_string_special", bytes, length, got, want);
}

}  // namespace

int main() {
    Guarded guard;
    unsigned char buffer[100];

    // Clean runs of every length, with a filler letter and with the ordinary bytes nearest the
    // special ones (0x20 just above the control range, 0x7F, and bytes with the high bit set that
    // equal a special byte in their low 7 bits).
    const unsigned char fillers[] = {'a', 0x20, 0x21, 0x23, 0x5B, 0x5D, 0x7F, 0x80, 0x9F, 0xA2, 0xDC, 0xFF};
    for (unsigned char filler : fillers) {
        for (size_t length = 0; length <= 40; ++length) {
            std::memset(buffer, filler, sizeof buffer);
            check(guard, buffer, length, "clean");
        }
    }

    // One byte placed at every position of every length, over the filler 'a'.
    const unsigned char placed_bytes[] = {'"', '\\', 0x00, 0x01, 0x0A, 0x1F,  // special
                                          0x20, 0x7F, 0x80, 0xFF, 0xA2, 0xDC, '/'};  // ordinary
    for (unsigned char b : placed_bytes) {
        for (size_t length = 1; length <= 40; ++length) {
            for (size_t at = 0; at < length; ++at) {
                std::memset(buffer, 'a', sizeof buffer);
                buffer[at] = b;
                check(guard, buffer, length, "one byte");
            }
        }
    }

    // Two special bytes: a later one must never hide an earlier one, and one just above a special
    // byte must not be mistaken for special through a borrow.
    for (size_t length = 2; length <= 40; ++length) {
        for (size_t first = 0; first < length; ++first) {
            for (size_t second = first + 1; second < length; ++second) {
                std::memset(buffer, 0x21, sizeof buffer);
                buffer[first] = 0x00;
                buffer[second] = '"';
                check(guard, buffer, length, "two bytes");
            }
        }
    }

    // Random mixtures of special and nearly special bytes.
    const unsigned char alphabet[] = {0x00, 0x1F, 0x20, 0x21, 0x22, 0x23, 0x5B, 0x5C, 0x5D,
                                      0x7F, 0x80, 0xA0, 0xA2, 0xDC, 0xFF, 'a', 'a', 'a', 'a', 'a'};
    uint64_t state = 0x9E3779B97F4A7C15ULL;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    for (int trial = 0; trial < 200000; ++trial) {
        size_t length = next() % (sizeof buffer + 1);
        // Mostly clean text with a few bytes from the alphabet, so that long clean prefixes occur.
        unsigned density = static_cast<unsigned>(next() % 16) + 1;
        for (size_t i = 0; i < length; ++i)
            buffer[i] = next() % density == 0 ? alphabet[next() % sizeof alphabet] : 'x';
        check(guard, buffer, length, "random");
    }

    if (failures) {
        std::printf("%d failures\n", failures);
        return 1;
    }
    std::printf("find_string_special, copy_clean: all cases agree with the references\n");
    return 0;
}
