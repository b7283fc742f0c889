#pragma once
// The Decoder's builder: creates the Python objects. Array items wait in one native stack shared
// by all open arrays (each array frame remembers where its items start), so an array costs no
// allocation of its own and its list is created once, at its final size; the stack's first chunk
// lives in the builder, so small documents use no heap for it. Object members go into the dict as
// each value completes.
#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "compiler/compiler.h"
#include "de/ascii_str.h"
#include "de/builder.h"
#include "de/collector_pause.h"
#include "de/digits_value.h"
#include "de/key_hashes.h"
#include "module/small_stack.h"
#include "de/str_from_utf8.h"
#include "module/memory.h"
#include "module/ref.h"

namespace dralix {

// Copies n bytes. Most strings are short keys and words: from 2 to 16 bytes they go without a
// call, as two loads and two stores that overlap in the middle.
inline void copy_short(unsigned char* to, const unsigned char* from, size_t n) noexcept {
    if (n > 16) {
        std::memcpy(to, from, n);
    } else if (n >= 8) {
        uint64_t head, tail;
        std::memcpy(&head, from, 8);
        std::memcpy(&tail, from + n - 8, 8);
        std::memcpy(to, &head, 8);
        std::memcpy(to + n - 8, &tail, 8);
    } else if (n >= 4) {
        uint32_t head, tail;
        std::memcpy(&head, from, 4);
        std::memcpy(&tail, from + n - 4, 4);
        std::memcpy(to, &head, 4);
        std::memcpy(to + n - 4, &tail, 4);
    } else if (n >= 2) {
        uint16_t head, tail;
        std::memcpy(&head, from, 2);
        std::memcpy(&tail, from + n - 2, 2);
        std::memcpy(to, &head, 2);
        std::memcpy(to + n - 2, &tail, 2);
    } else if (n == 1) {
        to[0] = from[0];
    }
}

class ObjectBuilder {
public:
    using Value = OwnedRef;

    // An open container. Array: `dict` is null, `items_start` indexes the shared item stack.
    // Object: owns `dict` and, between a key and its value, `key`.
    struct Frame {
        PyObject* dict;
        union {
            PyObject* key;
            size_t items_start;
        };
    };
    static constexpr size_t LOCAL_FRAMES = 8;

    // `object_hook` is borrowed (null when absent) and called on every completed object.
    explicit ObjectBuilder(PyObject* object_hook) noexcept : hook_(object_hook) {}
    ObjectBuilder(const ObjectBuilder&) = delete;
    ObjectBuilder& operator=(const ObjectBuilder&) = delete;
    ~ObjectBuilder() { release_items(0); }

    static FrameKind kind(const Frame& frame) noexcept {
        return frame.dict ? FrameKind::Object : FrameKind::Array;
    }

    Step literal(Literal literal, Value& out) noexcept {
        PyObject* o = literal == Literal::True ? Py_True : literal == Literal::False ? Py_False : Py_None;
        out = OwnedRef(Py_NewRef(o));
        return Step::ok();
    }

    // The string reader counts the shape of a value's non-ASCII content as it scans it.
    static constexpr bool MEASURES_TEXT = true;

    // A value whose content is not ASCII, its shape counted by the scan (or not known).
    Step measured_string(const unsigned char* text, size_t length, const TextShape& shape, Value& out) noexcept {
        PyObject* s = length >= 2 ? str_from_utf8(text, length, shape)
                                  : PyUnicode_FromStringAndSize(reinterpret_cast<const char*>(text),
                                                                static_cast<Py_ssize_t>(length));
        return created(s, out);
    }

    // Inline: one string in two is a key, and most are short ASCII.
    Step string(const unsigned char* text, size_t length, bool ascii, Value& out) noexcept {
        PyObject* s;
        if (ascii && length >= 2) {
            // The str PyUnicode_FromStringAndSize would build, without its UTF-8 decoder.
            s = new_ascii_str(length);
            if (!s) return ParseErrorKind::PythonError;
            copy_short(PyUnicode_1BYTE_DATA(s), text, length);
        } else if (length >= 2) {
            s = str_from_utf8(text, length);
        } else {
            // The interpreter's shared empty and one-character strings.
            s = PyUnicode_FromStringAndSize(reinterpret_cast<const char*>(text),
                                            static_cast<Py_ssize_t>(length));
        }
        return created(s, out);
    }
    Step key(const unsigned char* text, size_t length, bool ascii, Value& out) noexcept {
        Step step = string(text, length, ascii, out);
#if DRALIX_KEY_HASHES
        // Under two characters the str may be one of the interpreter's shared ones: never written.
        if (step.failed() || PyUnicode_GET_LENGTH(out.get()) < 2) return step;
        if (key_hashes_.armed())
            key_hashes_.give_hash(out.get(), text, length, ascii);
        else if (ascii)
            (void)give_ascii_str_hash(out.get(), text, length);
#endif
        return step;
    }
    DRALIX_FORCE_INLINE Step integer(const unsigned char* text, size_t length, uint64_t magnitude,
                                     Value& out) noexcept {
        // Up to 19 digits the magnitude is below 10^19 < 2^64 and comes with the text. Only the
        // twentieth digit can overflow 64 bits; more digits always do, since the grammar allows no
        // leading zero. Up to 18 digits the value also fits the signed conversion, which makes
        // values of up to 30 bits (nearly all) without a loop.
        if (text[0] != '-') {
            if (length <= 18) return created(PyLong_FromLongLong(static_cast<int64_t>(magnitude)), out);
            if (length == 19) return created(PyLong_FromUnsignedLongLong(magnitude), out);
            uint64_t value;
            if (length > 20 || mul_overflow(digits_value(text, 19), uint64_t{10}, &value) ||
                add_overflow(value, uint64_t(text[19] - '0'), &value))
                return big_integer(text, length, out);
            return created(PyLong_FromUnsignedLongLong(value), out);
        }
        // Negative: the magnitude, up to 19 digits, fits unsigned; 2^63 itself (-2^63) still fits
        // the signed result, whose two's complement is taken from the unsigned magnitude.
        if (length - 1 > 19 || magnitude > uint64_t{1} << 63) return big_integer(text, length, out);
        return created(PyLong_FromLongLong(static_cast<int64_t>(0 - magnitude)), out);
    }

    Step floating(double number, Value& out) noexcept {
        return created(PyFloat_FromDouble(number), out);
    }

    Step empty_array(Value& out) noexcept {
        counted();
        return created(PyList_New(0), out);
    }

    Step open_array(Frame& frame) noexcept {
        frame.dict = nullptr;
        frame.items_start = items_.size();
        return Step::ok();
    }

    Step element(Frame&, Value&& item) noexcept {
        if (!items_.push(item.get())) return ParseErrorKind::NoMemory;
        (void)item.release();
        return Step::ok();
    }

    Step close_array(Frame& frame, Value& out) noexcept;

    Step open_object(Frame& frame) noexcept {
        counted();
        PyObject* dict = PyDict_New();
        if (!dict) return ParseErrorKind::PythonError;
        frame.dict = dict;
        frame.key = nullptr;
        return Step::ok();
    }

    Step member_key(Frame& frame, Value&& key) noexcept {
        frame.key = key.release();
        return Step::ok();
    }

    Step member_value(Frame& frame, Value&& value) noexcept {
        int status = PyDict_SetItem(frame.dict, frame.key, value.get());
        value.reset();
        Py_CLEAR(frame.key);
        return status == 0 ? Step::ok() : Step(ParseErrorKind::PythonError);
    }

    Step close_object(Frame& frame, Value& out) noexcept;

    void release_frame(Frame& frame) noexcept {
        if (frame.dict) {
            Py_CLEAR(frame.key);
            Py_CLEAR(frame.dict);
        } else {
            release_items(frame.items_start);
        }
    }

    PendingError take_exception() noexcept { return fetch_pending(); }

private:
    static Step created(PyObject* object, Value& out) noexcept {
        if (!object) return ParseErrorKind::PythonError;
        out = OwnedRef(object);
        return Step::ok();
    }
    // Releases the items from `start` on and drops them from the stack, each before its release.
    void release_items(size_t start) noexcept {
        while (items_.size() > start) Py_DECREF(items_.pop());
    }
    // Integers outside the 64-bit ranges, through the interpreter's text conversion.
    DRALIX_NEVER_INLINE Step big_integer(const unsigned char* text, size_t length, Value& out) noexcept;

    // Counts a container about to be made; a document with many pauses the collector (without a
    // hook: with one, Python code runs for every object).
    void counted() noexcept {
        if (++containers_ == CONTAINERS_BEFORE_PAUSE && !hook_) pause_.begin();
    }
    // Few containers schedule no collection; up to here the pause would cost more than it saves.
    static constexpr size_t CONTAINERS_BEFORE_PAUSE = 256;

    PyObject* hook_;                          // borrowed
    SmallStack<PyObject*, 16> items_;         // owned references of the open arrays' items
    size_t containers_ = 0;
    CollectorPause pause_;
#if DRALIX_KEY_HASHES
    KeyHashes key_hashes_;
#endif
};

static_assert(Builder<ObjectBuilder>);

}  // namespace dralix
