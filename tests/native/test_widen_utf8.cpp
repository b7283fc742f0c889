// The block widening of UTF-8 into 1-, 2- and 4-byte units, validating as it goes, against a
// reference that decodes one character at a time: every boundary character at every byte offset
// of the first blocks amid text of every width, every ill-formed sequence at every position, every
// cut of the text, and random mixes. Every road the processor has is tested: SSE2, SSSE3,
// AVX2 (two-byte units) and AVX-512. Without a vector vocabulary (the portable build) there is no block
// path to test.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "compiler/cpu_features.h"
#include "simd/widen_utf8.h"
#include "simd/widen_utf8_avx2.h"
#include "simd/widen_utf8_avx512.h"

#if defined(DRALIX_SIMD_BLOCK)
namespace {

using Bytes = std::vector<unsigned char>;

void append(Bytes& out, uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<unsigned char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<unsigned char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<unsigned char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<unsigned char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<unsigned char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<unsigned char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<unsigned char>(0x80 | (cp & 0x3F)));
    }
}

// The code points of s, or false when s is not well-formed UTF-8 (RFC 3629, by value).
bool reference(const Bytes& s, std::vector<uint32_t>& cps) {
    cps.clear();
    for (size_t i = 0; i < s.size();) {
        unsigned char b = s[i];
        size_t len;
        uint32_t cp;
        if (b < 0x80) len = 1, cp = b;
        else if ((b & 0xE0) == 0xC0) len = 2, cp = b & 0x1F;
        else if ((b & 0xF0) == 0xE0) len = 3, cp = b & 0x0F;
        else if ((b & 0xF8) == 0xF0) len = 4, cp = b & 0x07;
        else return false;
        if (s.size() - i < len) return false;
        for (size_t k = 1; k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        static const uint32_t MIN[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < MIN[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        cps.push_back(cp);
        i += len;
    }
    return true;
}

int failures = 0;

// `unit`: the unit's size in bytes, plus 10 for the SSSE3 road, 20 for the AVX-512 one, 30 for
// the AVX2 one.
void fail(const Bytes& s, const char* what, int unit) {
    if (++failures <= 20) {
        std::printf("%s (units of %d):", what, unit);
        for (unsigned char b : s) std::printf(" %02X", b);
        std::printf("\n");
    }
}

// The units written, with a guard unit after them that must stay untouched.
template <class Unit>
void check_width(const Bytes& s, bool valid, const std::vector<uint32_t>& cps, uint32_t widest) {
    constexpr uint32_t LIMIT = sizeof(Unit) == 1 ? 0xFF : sizeof(Unit) == 2 ? 0xFFFF : 0x10FFFF;
    // The decoder picks the width from the greatest byte; a width too narrow never meets a lead
    // byte of a wider character.
    if (valid && widest > LIMIT) return;
    unsigned char greatest = 0;
    for (unsigned char b : s) greatest = b > greatest ? b : greatest;
    if (!valid && greatest > (sizeof(Unit) == 1 ? 0xC3 : sizeof(Unit) == 2 ? 0xEF : 0xFF)) return;
    size_t characters = 0;
    for (unsigned char b : s) characters += (b & 0xC0) != 0x80;
    for (int road = 0; road < 4; ++road) {
        std::vector<Unit> out(characters + 1, Unit{0x5A});
        bool ok;
        if (road == 0) {
            ok = dralix::simd::widen_utf8(s.data(), s.data() + s.size(), out.data(), characters);
        } else if (road == 1) {
#if defined(DRALIX_SIMD_SSSE3)
            if (!dralix::cpu_has_ssse3()) return;
            ok = dralix::simd::widen_utf8_ssse3(s.data(), s.data() + s.size(), out.data(), characters);
#else
            return;
#endif
        } else if (road == 2) {
#if defined(DRALIX_SIMD_AVX512)
            if (!dralix::cpu_has_avx512_vbmi2()) continue;
            ok = dralix::simd::widen_utf8_avx512(s.data(), s.data() + s.size(), out.data(), characters);
#else
            continue;
#endif
        } else {
#if defined(DRALIX_SIMD_AVX2)
            if constexpr (sizeof(Unit) == 2) {
                if (!dralix::cpu_has_avx2()) return;
                ok = dralix::simd::widen_utf8_avx2(s.data(), s.data() + s.size(), out.data(), characters);
            } else {
                return;
            }
#else
            return;
#endif
        }
        const int unit = static_cast<int>(sizeof(Unit)) + 10 * road;
        if (out[characters] != Unit{0x5A}) fail(s, "wrote past the end", unit);
        if (ok != valid) {
            fail(s, valid ? "refused" : "accepted", unit);
            continue;
        }
        if (!valid) continue;
        for (size_t i = 0; i < cps.size(); ++i)
            if (out[i] != cps[i]) {
                fail(s, "wrong character", unit);
                break;
            }
    }
}

void check(const Bytes& s) {
    std::vector<uint32_t> cps;
    bool valid = reference(s, cps);
    uint32_t widest = 0;
    for (uint32_t cp : cps) widest = cp > widest ? cp : widest;
    check_width<uint8_t>(s, valid, cps, widest);
    check_width<uint16_t>(s, valid, cps, widest);
    check_width<uint32_t>(s, valid, cps, widest);
}

}  // namespace

int main() {
    const uint32_t boundaries[] = {0x7F, 0x80, 0xFF, 0x100, 0x7FF, 0x800, 0xD7FF, 0xE000, 0xFFFF, 0x10000, 0x10FFFF};
    const uint32_t fillers[] = {'a', 0xE9, 0x436, 0x4E2D, 0x1F600};
    for (uint32_t c : boundaries)
        for (uint32_t before : fillers)
            for (uint32_t after : fillers)
                for (int lead = 0; lead < 4; ++lead)
                    for (int count = 0; count < 24; ++count) {  // past the 64-byte block too
                        Bytes s;
                        for (int i = 0; i < lead; ++i) append(s, 'a');
                        for (int i = 0; i < count; ++i) append(s, before);
                        append(s, c);
                        for (int i = 0; i < 6; ++i) append(s, after);
                        check(s);
                    }

    const char* ill_formed[] = {"\x80", "\xBF", "\xC0\x80", "\xC1\xBF", "\xC2", "\xDF", "\xE0\x80\x80", "\xE0\x9F\xBF",
                                "\xE1\x80", "\xED\xA0\x80", "\xED\xBF\xBF", "\xEF\xBF", "\xF0\x8F\xBF\xBF",
                                "\xF0\x9F\x98", "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xF8\x88\x80\x80\x80",
                                "\xFE", "\xFF"};
    Bytes mixed;
    for (int r = 0; r < 4; ++r)
        for (uint32_t cp : {0x61u, 0x62u, 0x20ACu, 0xE9u, 0x4E2Du, 0x1F600u, 0x78u, 0x20u, 0x436u}) append(mixed, cp);
    // Each width alone too: the narrower storage meets the fault as well.
    Bytes latin, bmp;
    for (int r = 0; r < 6; ++r)
        for (uint32_t cp : {0x61u, 0xE9u, 0xFFu, 0x20u}) append(latin, cp);
    for (int r = 0; r < 6; ++r)
        for (uint32_t cp : {0x61u, 0x436u, 0x4E2Du, 0x20u, 0xFFFFu}) append(bmp, cp);
    // Runs of three-byte characters, the boundary ones among them, which go five at a time.
    Bytes runs;
    for (int r = 0; r < 8; ++r)
        for (uint32_t cp : {0x4E2Du, 0x800u, 0x3042u, 0xD7FFu, 0xE000u, 0xFFFFu, 0xAC00u}) append(runs, cp);
    for (const Bytes* text : {&mixed, &latin, &bmp, &runs}) {
        for (const char* bad : ill_formed) {
            for (size_t at = 0; at <= text->size(); ++at) {
                Bytes s(text->begin(), text->begin() + at);
                s.insert(s.end(), bad, bad + std::strlen(bad));
                s.insert(s.end(), text->begin() + at, text->end());
                check(s);
            }
        }
        for (size_t cut = 0; cut <= text->size(); ++cut) check(Bytes(text->begin(), text->begin() + cut));
    }

    // Random mixes of characters of every width and of arbitrary bytes.
    uint64_t state = 0x9E3779B97F4A7C15ull;
    auto next = [&] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    const uint32_t pool[] = {'a', ' ', '7', 0xE9, 0xFF, 0x100, 0x436, 0x7FF, 0x800, 0x4E2D, 0xFFFF, 0x10000, 0x1F600, 0x10FFFF};
    for (int trial = 0; trial < 200000; ++trial) {
        Bytes s;
        int n = static_cast<int>(next() % 40);
        for (int i = 0; i < n; ++i) append(s, pool[next() % (sizeof(pool) / sizeof(pool[0]))]);
        if (!s.empty() && trial % 2) s[next() % s.size()] = static_cast<unsigned char>(next());
        check(s);
    }
    // Mostly three-byte characters, with spaces and digits between runs, and the odd wrong byte.
    const uint32_t runs_pool[] = {0x4E2D, 0x6587, 0x3042, 0x0915, 0xAC00, 0x800, 0xFFFF, ' ', '2', 0x436};
    for (int trial = 0; trial < 200000; ++trial) {
        Bytes s;
        int n = static_cast<int>(next() % 30);
        for (int i = 0; i < n; ++i) {
            uint64_t pick = next() % 40;
            append(s, pick < 30 ? runs_pool[pick % 7] : runs_pool[7 + pick % 3]);
        }
        if (!s.empty() && trial % 2) s[next() % s.size()] = static_cast<unsigned char>(next());
        check(s);
    }
    if (failures) std::printf("%d failures\n", failures);
    return failures != 0;
}
#else
int main() {
    std::puts("no vector vocabulary in this build: the scalar decoders are tested through the module");
    return 0;
}
#endif
