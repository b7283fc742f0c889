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

// The value of the decimal digits p[0, n), n <= 19 (so below 10^19, which fits in 64 bits).
inline uint64_t digits_value(const unsigned char* p, size_t n) noexcept {
    uint64_t value = 0;
    size_t i = 0;
    for (; n - i >= 8; i += 8) value = value * 100000000 + eight_digits(p + i);
    for (; i < n; ++i) value = value * 10 + (p[i] - '0');
    return value;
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

Step ObjectBuilder::integer(const unsigned char* text, size_t length, Value& out) noexcept {
    // Up to 19 digits the value is below 10^19 < 2^64: accumulated without any check, eight
    // digits a step. Only the twentieth digit can overflow 64 bits; more digits always do, since
    // the grammar allows no leading zero.
    if (text[0] != '-') {
        if (length <= 19) return created(PyLong_FromUnsignedLongLong(digits_value(text, length)), out);
        uint64_t value;
        if (length > 20 || __builtin_mul_overflow(digits_value(text, 19), uint64_t{10}, &value) ||
            __builtin_add_overflow(value, uint64_t(text[19] - '0'), &value))
            return big_integer(text, length, out);
        return created(PyLong_FromUnsignedLongLong(value), out);
    }
    // Negative: the magnitude, up to 19 digits, fits unsigned; 2^63 itself (-2^63) still fits the
    // signed result, whose two's complement is taken from the unsigned magnitude.
    size_t digits = length - 1;
    if (digits > 19) return big_integer(text, length, out);
    uint64_t magnitude = digits_value(text + 1, digits);
    if (magnitude > uint64_t{1} << 63) return big_integer(text, length, out);
    return created(PyLong_FromLongLong(static_cast<int64_t>(0 - magnitude)), out);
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
