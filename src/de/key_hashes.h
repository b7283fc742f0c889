#pragma once
// Hashes of the member keys met earlier in one decode. Every key is a new str, and a dict hashes
// each str it receives; a document of records repeats the same few key texts, so the same hashes
// would be computed over and over. The first str of a text is hashed (by str_hash.h when it is
// ASCII, else by the interpreter) and the number is kept here beside where that text stands in the
// input; a later key of the same text gets the number written into its own hash field before any
// dict sees it. The memo belongs to one call and refers only to that call's input, which outlives
// it. It starts when the first object closes: a lone flat record repeats no key, and so pays
// nothing for it.
#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "compiler/compiler.h"
#include "de/str_hash.h"

namespace dralix {

// A str's cached hash is a field of PyASCIIObject (-1 until computed) in every version whose
// headers have been checked (3.12 to 3.15). Elsewhere nothing writes it and every key is hashed
// by its dict.
#if PY_VERSION_HEX >= 0x030C0000 && PY_VERSION_HEX < 0x03100000
#define DRALIX_KEY_HASHES 1
#else
#define DRALIX_KEY_HASHES 0
#endif

#if DRALIX_KEY_HASHES

// True when the n bytes at a and at b are equal. Keys are short: up to 16 bytes the test is two
// overlapping loads from each side, without a call.
inline bool same_bytes(const unsigned char* a, const unsigned char* b, size_t n) noexcept {
    if (n >= 8) {
        if (n > 16) return std::memcmp(a, b, n) == 0;
        uint64_t a0, a1, b0, b1;
        std::memcpy(&a0, a, 8);
        std::memcpy(&b0, b, 8);
        std::memcpy(&a1, a + n - 8, 8);
        std::memcpy(&b1, b + n - 8, 8);
        return ((a0 ^ b0) | (a1 ^ b1)) == 0;
    }
    if (n >= 4) {
        uint32_t a0, a1, b0, b1;
        std::memcpy(&a0, a, 4);
        std::memcpy(&b0, b, 4);
        std::memcpy(&a1, a + n - 4, 4);
        std::memcpy(&b1, b + n - 4, 4);
        return ((a0 ^ b0) | (a1 ^ b1)) == 0;
    }
    // 2 or 3 bytes (shorter keys are not kept).
    return a[0] == b[0] && a[n - 1] == b[n - 1] && a[n / 2] == b[n / 2];
}

class KeyHashes {
public:
    KeyHashes() noexcept = default;
    KeyHashes(const KeyHashes&) = delete;
    KeyHashes& operator=(const KeyHashes&) = delete;

    // Armed when an object closes; the memo itself is cleared at the first key after that, so a
    // document that ends with its first object never clears it.
    bool armed() const noexcept { return armed_; }
    void arm() noexcept { armed_ = true; }

    // Only when armed. `key` is a new str of at least two characters made from the `length` input
    // bytes at `text` (so shared by nobody yet), all ASCII if `ascii`. Gives it its hash, from the
    // memo when the same text was met before, else computed, and remembers it. The hit (most keys
    // of a document of records) is inlined into the parser; a miss costs a hash anyway, so it
    // takes a call.
    DRALIX_FORCE_INLINE void give_hash(PyObject* key, const unsigned char* text, size_t length,
                                       bool ascii) noexcept {
        if (!cleared_) [[unlikely]]
            clear();
        // A text longer than UINT16_MAX is never kept, so it never matches a slot's length.
        size_t slot = slot_of(text, length);
        if (length_[slot] == length && same_bytes(text_[slot], text, length)) {
            store_str_hash(key, hash_[slot]);
            return;
        }
        remember(key, text, length, ascii, slot);
    }

private:
    static constexpr size_t SLOTS = 128;

    // Keys of one record usually differ in length or at one end; equal texts always agree.
    static size_t slot_of(const unsigned char* text, size_t length) noexcept {
        size_t mix = length * 0x9E3779B1u + text[0] * 0x85EBCA77u + text[length - 1] * 0xC2B2AE3Du;
        return (mix >> 8) % SLOTS;
    }

    DRALIX_NEVER_INLINE void clear() noexcept {
        std::memset(length_, 0, sizeof length_);
        cleared_ = true;
    }

    // A miss: hashes the key and, unless its length cannot be kept, lets its text take `slot`
    // from an older one.
    DRALIX_NEVER_INLINE void remember(PyObject* key, const unsigned char* text, size_t length, bool ascii,
                                      size_t slot) noexcept {
        Py_hash_t hash = hash_of(key, text, length, ascii);
        if (length > UINT16_MAX) return;
        hash_[slot] = hash;
        text_[slot] = text;
        length_[slot] = static_cast<uint16_t>(length);
    }

    // The key's hash, now in its field. A str cannot fail to hash.
    static Py_hash_t hash_of(PyObject* key, const unsigned char* text, size_t length, bool ascii) noexcept {
        Py_hash_t hash = ascii ? give_ascii_str_hash(key, text, length) : -1;
        return hash != -1 ? hash : PyObject_Hash(key);
    }

    bool armed_ = false;
    bool cleared_ = false;
    uint16_t length_[SLOTS];  // 0: the slot is empty
    const unsigned char* text_[SLOTS];
    Py_hash_t hash_[SLOTS];
};

#endif

}  // namespace dralix
