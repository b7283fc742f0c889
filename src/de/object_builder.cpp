#include "de/object_builder.h"

#include <bit>
#include <cstring>

namespace dralix {

namespace {

inline uint64_t load8(const unsigned char* p) noexcept {
    uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

inline uint32_t load4(const unsigned char* p) noexcept {
    uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

// True when no byte of p[0, n) has its high bit set; n >= 2. The last word is loaded overlapping
// the one before it, so no byte is tested singly.
inline bool is_ascii(const unsigned char* p, size_t n) noexcept {
    uint64_t bits;
    if (n >= 8) {
        bits = load8(p + n - 8);
        for (size_t i = 0; i + 8 < n; i += 8) bits |= load8(p + i);
    } else if (n >= 4) {
        bits = load4(p) | load4(p + n - 4);
    } else {
        bits = p[0] | p[1] | p[n - 1];
    }
    return (bits & 0x8080808080808080u) == 0;
}

// The value of eight decimal digits p[0..8), most significant first: pairs, then groups of four,
// then the whole, each step one multiply-add across lanes that cannot carry into each other
// (a pair is at most 99, a group 9999, the result below 10^8).
inline uint64_t eight_digits(const unsigned char* p) noexcept {
    uint64_t w = load8(p);
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
    w -= 0x3030303030303030u;  // byte i (counting from the low end) holds digit i
    w = (w * 10 + (w >> 8)) & 0x00FF00FF00FF00FFu;  // 16-bit lanes: 10*d0+d1, 10*d2+d3, ...
    w = (w * 100 + (w >> 16)) & 0x0000FFFF0000FFFFu;  // 32-bit lanes: 4-digit groups
    return (w * 10000 + (w >> 32)) & 0xFFFFFFFFu;
}

[[gnu::noinline]] Step big_integer(const unsigned char* text, size_t length, OwnedRef& out) noexcept {
    // PyLong_FromString wants a NUL-terminated text; the input has none where the number ends.
    size_t bytes;
    if (__builtin_add_overflow(length, size_t{1}, &bytes) || bytes > MAX_ALLOCATION)
        return ParseErrorKind::NoMemory;
    char* copy = static_cast<char*>(PyMem_Malloc(bytes));
    if (!copy) return ParseErrorKind::NoMemory;
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    PyObject* value = PyLong_FromString(copy, nullptr, 10);
    PyMem_Free(copy);
    if (!value) return ParseErrorKind::PythonError;
    out = OwnedRef(value);
    return Step::ok();
}

}  // namespace

Step ObjectBuilder::string(const unsigned char* text, size_t length, Value& out) noexcept {
    // Pure ASCII of two or more characters: the str PyUnicode_FromStringAndSize would build,
    // without its UTF-8 decoder. Shorter strings keep the interpreter's shared empty and
    // one-character objects.
    if (length >= 2 && is_ascii(text, length)) {
        PyObject* s = PyUnicode_New(static_cast<Py_ssize_t>(length), 127);
        if (!s) return ParseErrorKind::PythonError;
        std::memcpy(PyUnicode_1BYTE_DATA(s), text, length);
        out = OwnedRef(s);
        return Step::ok();
    }
    return created(PyUnicode_FromStringAndSize(reinterpret_cast<const char*>(text),
                                               static_cast<Py_ssize_t>(length)),
                   out);
}

Step ObjectBuilder::integer(const unsigned char* text, size_t length, Value& out) noexcept {
    if (text[0] != '-') {
        uint64_t value = 0;
        if (length <= 16) {
            // At most 16 digits: below 10^16, no overflow possible.
            size_t i = 0;
            if (length >= 8) {
                value = eight_digits(text);
                i = 8;
            }
            for (; i < length; ++i) value = value * 10 + (text[i] - '0');
        } else {
            for (size_t i = 0; i < length; ++i) {
                if (__builtin_mul_overflow(value, uint64_t{10}, &value) ||
                    __builtin_add_overflow(value, uint64_t(text[i] - '0'), &value))
                    return big_integer(text, length, out);
            }
        }
        return created(PyLong_FromUnsignedLongLong(value), out);
    }
    // Accumulated downwards from 0, so that -2^63 itself fits.
    int64_t value = 0;
    if (length <= 16) {
        // At most 15 digits: above -10^15, no overflow possible.
        size_t i = 1;
        if (length >= 9) {
            value = -static_cast<int64_t>(eight_digits(text + 1));
            i = 9;
        }
        for (; i < length; ++i) value = value * 10 - (text[i] - '0');
    } else {
        for (size_t i = 1; i < length; ++i) {
            if (__builtin_mul_overflow(value, int64_t{10}, &value) ||
                __builtin_sub_overflow(value, int64_t(text[i] - '0'), &value))
                return big_integer(text, length, out);
        }
    }
    return created(PyLong_FromLongLong(value), out);
}

Step ObjectBuilder::close_array(Frame& frame, Value& out) noexcept {
    size_t start = frame.items_start;
    size_t count = items_size_ - start;
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(count));
    if (!list) {
        release_items(start);
        return ParseErrorKind::PythonError;
    }
    // The list takes over the item references as they are.
    PyObject** source = items_ + start;
    for (size_t i = 0; i < count; ++i) PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), source[i]);
    items_size_ = start;
    out = OwnedRef(list);
    return Step::ok();
}

Step ObjectBuilder::close_object(Frame& frame, Value& out) noexcept {
    OwnedRef dict(frame.dict);
    frame.dict = nullptr;
    if (!hook_) {
        out = std::move(dict);
        return Step::ok();
    }
    PyObject* result = PyObject_CallOneArg(hook_, dict.get());
    // A hook that keeps no reference lets the dict go now.
    dict.reset();
    return created(result, out);
}

bool ObjectBuilder::grow_items() noexcept {
    size_t capacity;
    if (!grown_capacity(items_capacity_, items_capacity_ + 1, 4, &capacity)) return false;
    PyObject** bigger = pymem_resize(items_, capacity);
    if (!bigger) return false;
    items_ = bigger;
    items_capacity_ = capacity;
    return true;
}

}  // namespace dralix
