#pragma once
// The hash the interpreter gives an ASCII str, computed here from the text's bytes: each member key
// is a new str that its dict would otherwise hash through several calls of the interpreter's, and
// the decoder already has the bytes in hand. Used only once str_hash_init has seen the result
// agree with the interpreter's own hashes; otherwise str_hash_ready() is false and the
// interpreter hashes every key itself, as it always may.
#include <Python.h>

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "compiler/compiler.h"
#include "compiler/hash_key.h"

namespace dralix {

// SipHash's four state words as they stand before the first message word: fixed for the process,
// so made once from the two key words.
struct StrHashKey {
    uint64_t v0, v1, v2, v3;
    static StrHashKey from(uint64_t k0, uint64_t k1) noexcept {
        return {k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
                k1 ^ 0x7465646279746573ULL};
    }
};

namespace str_hash_detail {
// Written by str_hash_init before the module is published, read by the decoder afterwards.
inline StrHashKey key{};
inline std::atomic<bool> ready{false};

inline uint64_t rotate(uint64_t x, int s) noexcept { return (x << s) | (x >> (64 - s)); }

inline void sip_round(uint64_t& v0, uint64_t& v1, uint64_t& v2, uint64_t& v3) noexcept {
    v0 += v1;
    v2 += v3;
    v1 = rotate(v1, 13) ^ v0;
    v3 = rotate(v3, 16) ^ v2;
    v0 = rotate(v0, 32);
    v2 += v1;
    v0 += v3;
    v1 = rotate(v1, 17) ^ v2;
    v3 = rotate(v3, 21) ^ v0;
    v2 = rotate(v2, 32);
}

// The last `left` (< 8) bytes at `p` as a little-endian word. Keys are short, so instead of a
// byte loop: one load ending at the text's end when a whole word precedes it, else two
// overlapping loads (4 to 7 bytes) or three single bytes.
inline uint64_t tail_word(const unsigned char* p, size_t left, bool word_before) noexcept {
    if constexpr (std::endian::native == std::endian::little) {
        if (left == 0) return 0;
        if (word_before) {
            uint64_t w;
            std::memcpy(&w, p + left - 8, 8);
            return w >> (64 - 8 * left);
        }
        if (left >= 4) {
            uint32_t low, high;
            std::memcpy(&low, p, 4);
            std::memcpy(&high, p + left - 4, 4);
            return uint64_t{low} | (uint64_t{high} << (8 * (left - 4)));
        }
        return uint64_t{p[0]} | (uint64_t{p[left / 2]} << (8 * (left / 2))) |
               (uint64_t{p[left - 1]} << (8 * (left - 1)));
    } else {
        uint64_t tail = 0;
        for (size_t i = 0; i < left; ++i) tail |= uint64_t{p[i]} << (8 * i);
        return tail;
    }
}
}  // namespace str_hash_detail

// SipHash-1-3 of `length` bytes under `key`, finished as the interpreter finishes it (the four
// state words folded together; -1 is reserved for "no hash" and becomes -2). Little-endian word
// loads, as the interpreter makes on every platform.
DRALIX_FORCE_INLINE Py_hash_t sip13_hash(const StrHashKey& key, const unsigned char* text,
                                         size_t length) noexcept {
    using str_hash_detail::sip_round;
    uint64_t v0 = key.v0, v1 = key.v1, v2 = key.v2, v3 = key.v3;
    const unsigned char* p = text;
    size_t left = length;
    while (left >= 8) {
        uint64_t m;
        std::memcpy(&m, p, 8);
        if constexpr (std::endian::native == std::endian::big) m = byte_swap_64(m);
        v3 ^= m;
        sip_round(v0, v1, v2, v3);
        v0 ^= m;
        p += 8;
        left -= 8;
    }
    uint64_t b = (uint64_t{length} << 56) | str_hash_detail::tail_word(p, left, length >= 8);
    v3 ^= b;
    sip_round(v0, v1, v2, v3);
    v0 ^= b;
    v2 ^= 0xff;
    sip_round(v0, v1, v2, v3);
    sip_round(v0, v1, v2, v3);
    sip_round(v0, v1, v2, v3);
    auto hash = static_cast<Py_hash_t>((v0 ^ v1) ^ (v2 ^ v3));
    return hash == -1 ? -2 : hash;
}

inline bool str_hash_ready() noexcept { return str_hash_detail::ready.load(std::memory_order_relaxed); }

// The interpreter's hash of a str whose characters are the `length` (>= 1) ASCII bytes at `text`.
// Only when str_hash_ready().
inline Py_hash_t ascii_str_hash(const unsigned char* text, size_t length) noexcept {
    return sip13_hash(str_hash_detail::key, text, length);
}

// Reads the interpreter's key and compares the hashes computed with it with the interpreter's for
// texts of every length up to three words and beyond; ready only if all agree. Run at module
// creation, with the interpreter lock held (or, free-threaded, before the module is published).
// Never fails: a mismatch or an error leaves the interpreter to hash keys itself.
void str_hash_init() noexcept;

// A str's hash field, set before the str is shared with anything.
inline void store_str_hash(PyObject* str, Py_hash_t hash) noexcept {
    Py_hash_t* field = &reinterpret_cast<PyASCIIObject*>(str)->hash;
#ifdef Py_GIL_DISABLED
    // The interpreter reads and fills the field with relaxed atomics there.
    __atomic_store_n(field, hash, __ATOMIC_RELAXED);
#else
    *field = hash;
#endif
}

// Gives `str`, a new str made from the `length` (>= 1) ASCII bytes at `text` and shared with
// nothing yet, the hash the interpreter would give it, and returns that hash; returns -1 and
// leaves the str as it is when str_hash_ready() is false.
inline Py_hash_t give_ascii_str_hash(PyObject* str, const unsigned char* text, size_t length) noexcept {
    if (!str_hash_ready()) return -1;
    Py_hash_t hash = ascii_str_hash(text, length);
    store_str_hash(str, hash);
    return hash;
}

}  // namespace dralix
