// The decoder's string scan and whitespace skip against byte-wise references: for every length up
// to 48, every position of the ending byte (each special kind, or none) and of a byte above 0x7F
// (before, at or after the end, or none), the scan must stop at the first special byte and report
// non-ASCII content exactly when a high byte lies before it. The whitespace skip is swept the same
// way over runs of spaces, tabs, line feeds and carriage returns. Every input ends at the last
// byte before an inaccessible page, so any read past the end crashes the test.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "de/input_cursor.h"
#include "de/string_scan.h"

namespace {

int failures = 0;

// A buffer whose last byte is followed by a page that cannot be read.
unsigned char* guarded_end() {
    long page = sysconf(_SC_PAGESIZE);
    void* map = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) std::abort();
    unsigned char* base = static_cast<unsigned char*>(map);
    if (mprotect(base + page, page, PROT_NONE) != 0) std::abort();
    return base + page;
}

void check_scan(unsigned char* end, size_t length, long special_at, unsigned char special, long high_at) {
    unsigned char* p = end - length;
    std::memset(p, 'a', length);
    if (special_at >= 0) p[special_at] = special;
    if (high_at >= 0) p[high_at] = 0xC3;
    size_t stop = 0;
    while (stop < length && !dralix::is_string_special(p[stop])) ++stop;
    bool expected_high = false;
    for (size_t i = 0; i < stop; ++i) expected_high = expected_high || p[i] >= 0x80;
    uint64_t high = 0;
    const unsigned char* got = dralix::scan_string(p, end, high);
    if (static_cast<size_t>(got - p) != stop || (high != 0) != expected_high) {
        if (++failures <= 10)
            std::printf("scan_string: length %zu, special 0x%02X at %ld, high at %ld: stop %zu (want %zu), "
                        "high %d (want %d)\n",
                        length, special, special_at, high_at, static_cast<size_t>(got - p), stop, high != 0,
                        expected_high);
    }
}

void check_whitespace(unsigned char* end, size_t length, size_t run, unsigned char kind) {
    unsigned char* p = end - length;
    std::memset(p, 'x', length);
    for (size_t i = 0; i < run && i < length; ++i) p[i] = (i % 5 == 4) ? kind : ' ';
    size_t want = 0;
    while (want < length && dralix::is_json_whitespace(p[want])) ++want;
    dralix::InputCursor cursor(p, length);
    cursor.skip_whitespace();
    if (cursor.position() != want && ++failures <= 10)
        std::printf("skip_whitespace: length %zu, run %zu, kind 0x%02X: %zu (want %zu)\n", length, run, kind,
                    cursor.position(), want);
}

}  // namespace

int main() {
    unsigned char* end = guarded_end();
    const unsigned char specials[] = {'"', '\\', 0x00, 0x1F};
    for (size_t length = 0; length <= 48; ++length) {
        for (long at = -1; at < static_cast<long>(length); ++at) {
            for (unsigned char special : specials) {
                for (long high = -1; high < static_cast<long>(length); ++high) check_scan(end, length, at, special, high);
                if (at < 0) break;  // without a special byte its kind does not matter
            }
        }
        for (size_t run = 0; run <= length; ++run)
            for (unsigned char kind : {' ', '\t', '\n', '\r', '\f'}) check_whitespace(end, length, run, kind);
    }
    if (failures) {
        std::printf("%d failures\n", failures);
        return 1;
    }
    std::printf("string scan and whitespace skip: all cases agree\n");
    return 0;
}
