#pragma once
// The Decoder's builder: creates the Python objects. Array items wait in one native stack shared
// by all open arrays (each array frame remembers where its items start), so an array costs no
// allocation of its own and its list is created once, at its final size. Object members go into
// the dict as each value completes.
#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "de/builder.h"
#include "module/memory.h"
#include "module/ref.h"

namespace dralix {

class ObjectBuilder {
public:
    using Value = OwnedRef;

    // An open container. Array: `dict` is null, `items_start` indexes the shared item stack.
    // Object: owns `dict` and, between a key and its value, `key`.
    struct Frame {
        PyObject* dict;
        PyObject* key;
        size_t items_start;
    };
    static constexpr size_t FIRST_STACK_CAPACITY = 4;

    // `object_hook` is borrowed (null when absent) and called on every completed object.
    explicit ObjectBuilder(PyObject* object_hook) noexcept : hook_(object_hook) {}
    ObjectBuilder(const ObjectBuilder&) = delete;
    ObjectBuilder& operator=(const ObjectBuilder&) = delete;
    ~ObjectBuilder() {
        release_items(0);
        PyMem_Free(items_);
    }

    static FrameKind kind(const Frame& frame) noexcept {
        return frame.dict ? FrameKind::Object : FrameKind::Array;
    }

    Step literal(Literal literal, Value& out) noexcept {
        PyObject* o = literal == Literal::True ? Py_True : literal == Literal::False ? Py_False : Py_None;
        out = OwnedRef(Py_NewRef(o));
        return Step::ok();
    }

    Step string(const unsigned char* text, size_t length, Value& out) noexcept;
    Step integer(const unsigned char* text, size_t length, Value& out) noexcept;

    Step floating(double number, Value& out) noexcept {
        return created(PyFloat_FromDouble(number), out);
    }

    Step empty_array(Value& out) noexcept { return created(PyList_New(0), out); }

    Step open_array(Frame& frame) noexcept {
        frame = Frame{nullptr, nullptr, items_size_};
        return Step::ok();
    }

    Step element(Frame&, Value&& item) noexcept {
        if (items_size_ == items_capacity_ && !grow_items()) return ParseErrorKind::NoMemory;
        items_[items_size_++] = item.release();
        return Step::ok();
    }

    Step close_array(Frame& frame, Value& out) noexcept;

    Step open_object(Frame& frame) noexcept {
        PyObject* dict = PyDict_New();
        if (!dict) return ParseErrorKind::PythonError;
        frame = Frame{dict, nullptr, 0};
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
    // Releases the items from `start` on and drops them from the stack.
    void release_items(size_t start) noexcept {
        while (items_size_ > start) Py_DECREF(items_[--items_size_]);
    }
    bool grow_items() noexcept;

    PyObject* hook_;                  // borrowed
    PyObject** items_ = nullptr;      // owned references, items_[0, items_size_)
    size_t items_size_ = 0;
    size_t items_capacity_ = 0;
};

static_assert(Builder<ObjectBuilder>);

}  // namespace dralix
