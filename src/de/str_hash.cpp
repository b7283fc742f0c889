#include "de/str_hash.h"

#include "module/ref.h"

namespace dralix {

namespace {

// Lengths 1 to 40 take every tail length with zero to four whole words before it; two texts of
// each length differ in every byte, so a key read from the wrong place cannot agree by chance.
constexpr size_t LONGEST_SAMPLE = 40;

bool agrees(const StrHashKey& key, const unsigned char* text, size_t length) noexcept {
    OwnedRef str(PyUnicode_FromStringAndSize(reinterpret_cast<const char*>(text), static_cast<Py_ssize_t>(length)));
    if (!str) return false;
    Py_hash_t expected = PyObject_Hash(str.get());
    return expected != -1 && expected == sip13_hash(key, text, length);
}

}  // namespace

void str_hash_init() noexcept {
    str_hash_detail::ready.store(false, std::memory_order_relaxed);
    const unsigned char* secret = interpreter_hash_key();
    if (!secret) return;
    uint64_t k0, k1;
    std::memcpy(&k0, secret, 8);
    std::memcpy(&k1, secret + 8, 8);
    StrHashKey key = StrHashKey::from(k0, k1);
    unsigned char text[LONGEST_SAMPLE];
    for (size_t length = 1; length <= LONGEST_SAMPLE; ++length) {
        for (unsigned variant = 0; variant < 2; ++variant) {
            for (size_t i = 0; i < length; ++i) text[i] = static_cast<unsigned char>(0x20 + (i * 7 + variant * 13 + length) % 95);
            if (!agrees(key, text, length)) {
                // Whatever went wrong (an interpreter that hashes otherwise, or no memory for a
                // sample) only means the keys are hashed by the interpreter.
                PyErr_Clear();
                return;
            }
        }
    }
    str_hash_detail::key = key;
    str_hash_detail::ready.store(true, std::memory_order_release);
}

}  // namespace dralix
