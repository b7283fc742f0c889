#include "ser/serialize.h"

#include <cstdint>
#include <utility>

#include "fragment/fragment.h"
#include "module/memory.h"
#include "ser/ancestors.h"
#include "ser/encode_error.h"
#include "ser/write_float.h"
#include "ser/write_int.h"
#include "ser/write_str.h"

namespace dralix {

namespace {

enum class FrameKind : uint8_t {
    Sentinel,  // under the outermost container: reaching it ends the walk
    Sequence,  // an open '[' of a list or tuple (subclasses included)
    Dict,      // an open '{' (subclasses included)
};

// One open container. The frame owns a reference to it, released when its closing bracket is
// written or, after a failure, when the Encoder is destroyed.
struct EncodeFrame {
    FrameKind kind;
    bool is_tuple;         // Sequence
    PyObject* container;   // owned; null in the sentinel
    Py_ssize_t next;       // Sequence: index of the next element; Dict: the PyDict_Next cursor
    Py_ssize_t length;     // length (Sequence) or size (Dict) when opened
    Py_ssize_t remaining;  // Dict: entries still to come of those present when opened
};

// Without the cycle check a self-containing structure would nest until memory runs out. Past this
// depth, and again at every further power of two, the open containers are searched once for one
// that is open inside itself; deep acyclic documents pay O(1) amortised per level and shallow
// ones nothing.
constexpr size_t UNCHECKED_CYCLE_SCAN_DEPTH = 65536;

// Walks one value with an explicit frame stack. Values being dispatched are borrowed from the
// frame that holds their container (or from the caller, or from hook_result_): between taking a
// value and finishing its dispatch step no Python code runs except object_hook, and the value is
// owned (hook_argument_) before the hook is called. Everything read from a container is re-read
// after the hook has run.
class Encoder {
public:
    Encoder(PyObject* hook, bool check_circular) noexcept : hook_(hook), check_circular_(check_circular) {}
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;
    ~Encoder() {
        // After a failure the open containers are still held by their frames (the sentinel at
        // index 0 holds none).
        while (frames_.size() > 1) Py_DECREF(frames_.pop().container);
    }

    // Encodes `value` (borrowed; the caller keeps it alive). False after a failure, in error_.
    bool run(PyObject* value) noexcept;

    OutputBuffer take_output() noexcept { return std::move(out_); }
    PendingError take_error() noexcept { return std::move(error_); }

private:
    bool fail(PendingError&& error) noexcept {
        error_ = std::move(error);
        return false;
    }
    bool fail(EncodeError kind) noexcept { return fail(encode_error(kind)); }

    enum class Uncommon { Written, Failed, HookCalled };

    [[gnu::always_inline]] bool dispatch(PyObject* value) noexcept;
    // The rows after the common types: float subclasses, Fragment, object_hook. HookCalled leaves
    // the hook's result in hook_result_, to be dispatched with the hook off.
    [[gnu::noinline]] Uncommon dispatch_uncommon(PyObject* value, bool hook_allowed) noexcept;
    bool write_double(double x) noexcept;
    bool write_literal(const char* text, size_t length) noexcept;
    [[gnu::always_inline]] bool write_string(PyObject* str, bool as_key) noexcept;
    [[gnu::always_inline]] bool write_integer(PyObject* number, bool quoted) noexcept;
    bool write_key(PyObject* key) noexcept;
    bool open_container(PyObject* container, FrameKind kind, bool is_tuple, Py_ssize_t length) noexcept;
    bool close_container(char bracket) noexcept;
    bool scan_for_cycle() noexcept;
    // Moves the walk on to the next value to dispatch (*next; null when the sentinel is reached):
    // separators, keys and closing brackets on the way are written. False after a failure.
    [[gnu::always_inline]] bool resume(PyObject** next) noexcept;

    OutputBuffer out_;
    PyMemStack<EncodeFrame> frames_;
    AncestorStack ancestors_;  // used only when check_circular_
    PyObject* hook_;           // borrowed; null when absent
    bool check_circular_;
    size_t next_scan_depth_ = UNCHECKED_CYCLE_SCAN_DEPTH;
    // Held from a hook call until the dispatch step of its result is over.
    OwnedRef hook_argument_;
    OwnedRef hook_result_;
    PendingError error_;
};

inline bool Encoder::write_literal(const char* text, size_t length) noexcept {
    if (!out_.reserve(length)) return fail(EncodeError::NoMemory);
    out_.put(text, length);
    return true;
}

inline bool Encoder::write_string(PyObject* str, bool as_key) noexcept {
    Py_ssize_t length;
    const char* text = str_utf8(str, &length);
    if (!text) return fail(fetch_pending());
    if (!dralix::write_str(out_, text, static_cast<size_t>(length), as_key)) return fail(EncodeError::NoMemory);
    return true;
}

inline bool Encoder::write_integer(PyObject* number, bool quoted) noexcept {
    long long value;
    if (small_int_value(number, &value)) {
        if (!out_.reserve(INT_TEXT_MAX + 2)) return fail(EncodeError::NoMemory);
        if (quoted) out_.put('"');
        put_i64(out_, value);
        if (quoted) out_.put('"');
        return true;
    }
    Status written = write_int(out_, number, quoted);
    return written.ok() || fail(written.take_error());
}

// The dispatch rows in order: None, True, False by identity; str, int by their subclass flags;
// float; list, tuple, dict by their subclass flags; Fragment; then object_hook or failure. The
// float subtype test is made after the list, tuple and dict flags (the exact float type is still
// tested first): no type can derive from float and from any of those (their instance layouts
// conflict), so this changes no result and keeps the subtype call off the container path.
inline bool Encoder::dispatch(PyObject* value) noexcept {
    for (bool hook_allowed = hook_ != nullptr;; hook_allowed = false) {
        if (value == Py_None) return write_literal("null", 4);
        if (value == Py_True) return write_literal("true", 4);
        if (value == Py_False) return write_literal("false", 5);
        PyTypeObject* type = Py_TYPE(value);
        unsigned long flags = type->tp_flags;
        if (flags & Py_TPFLAGS_UNICODE_SUBCLASS) return write_string(value, false);
        if (flags & Py_TPFLAGS_LONG_SUBCLASS) return write_integer(value, false);
        if (type == &PyFloat_Type) return write_double(PyFloat_AS_DOUBLE(value));
        if (flags & Py_TPFLAGS_LIST_SUBCLASS)
            return open_container(value, FrameKind::Sequence, false, PyList_GET_SIZE(value));
        if (flags & Py_TPFLAGS_TUPLE_SUBCLASS)
            return open_container(value, FrameKind::Sequence, true, PyTuple_GET_SIZE(value));
        if (flags & Py_TPFLAGS_DICT_SUBCLASS)
            return open_container(value, FrameKind::Dict, false, PyDict_GET_SIZE(value));
        Uncommon outcome = dispatch_uncommon(value, hook_allowed);
        if (outcome != Uncommon::HookCalled) return outcome == Uncommon::Written;
        value = hook_result_.get();
    }
}

Encoder::Uncommon Encoder::dispatch_uncommon(PyObject* value, bool hook_allowed) noexcept {
    if (PyType_IsSubtype(Py_TYPE(value), &PyFloat_Type))
        return write_double(PyFloat_AS_DOUBLE(value)) ? Uncommon::Written : Uncommon::Failed;
    if (is_fragment(value)) {
        PyObject* contents = fragment_contents(value);
        size_t length = static_cast<size_t>(PyBytes_GET_SIZE(contents));
        // An empty fragment adds nothing (and must not copy into a buffer with no storage yet).
        if (length == 0) return Uncommon::Written;
        return write_literal(PyBytes_AS_STRING(contents), length) ? Uncommon::Written : Uncommon::Failed;
    }
    if (!hook_allowed) {
        fail(unsupported_value(value));
        return Uncommon::Failed;
    }
    // The hook may drop every other reference to the value (say by clearing its list), so the
    // value is owned across the call. Its result is dispatched once with the hook off.
    hook_argument_ = OwnedRef::borrow(value);
    hook_result_ = OwnedRef(PyObject_CallOneArg(hook_, value));
    if (!hook_result_) {
        fail(fetch_pending());
        return Uncommon::Failed;
    }
    return Uncommon::HookCalled;
}

inline bool Encoder::write_double(double x) noexcept {
    if (auto failure = write_float(out_, x)) return fail(*failure);
    return true;
}

inline bool Encoder::write_key(PyObject* key) noexcept {
    unsigned long flags = Py_TYPE(key)->tp_flags;
    if (flags & Py_TPFLAGS_UNICODE_SUBCLASS) return write_string(key, true);
    if (key == Py_True) return write_literal("\"true\":", 7);
    if (key == Py_False) return write_literal("\"false\":", 8);
    if (flags & Py_TPFLAGS_LONG_SUBCLASS) return write_integer(key, true) && write_literal(":", 1);
    if (key == Py_None) return write_literal("\"null\":", 7);
    return fail(unsupported_key(key));
}

bool Encoder::open_container(PyObject* container, FrameKind kind, bool is_tuple, Py_ssize_t length) noexcept {
    // The cycle check comes first even for an empty container: a hook may empty a list that is
    // still open and return it, which is a cycle all the same.
    if (check_circular_) {
        switch (ancestors_.push(container)) {
        case AncestorStack::Push::Added:
            break;
        case AncestorStack::Push::Cycle:
            return fail(EncodeError::Cycle);
        case AncestorStack::Push::NoMemory:
            return fail(EncodeError::NoMemory);
        }
    }
    char open = kind == FrameKind::Dict ? '{' : '[';
    if (length == 0) {
        if (check_circular_) ancestors_.pop();
        char empty[2] = {open, kind == FrameKind::Dict ? '}' : ']'};
        return write_literal(empty, 2);
    }
    if (!out_.reserve(1) || !frames_.push(EncodeFrame{kind, is_tuple, container, 0, length, length}))
        return fail(EncodeError::NoMemory);
    Py_INCREF(container);
    out_.put(open);
    if (!check_circular_ && frames_.size() - 1 == next_scan_depth_) return scan_for_cycle();
    return true;
}

bool Encoder::close_container(char bracket) noexcept {
    if (!out_.reserve(1)) return fail(EncodeError::NoMemory);
    out_.put(bracket);
    PyObject* container = frames_.pop().container;
    if (check_circular_) ancestors_.pop();
    // May run a finaliser (the hook may have dropped every other reference); nothing borrowed is
    // in use at this point.
    Py_DECREF(container);
    return true;
}

bool Encoder::scan_for_cycle() noexcept {
    next_scan_depth_ = next_scan_depth_ > SIZE_MAX / 2 ? SIZE_MAX : 2 * next_scan_depth_;
    IdentityIndex seen;
    for (size_t i = 1; i < frames_.size(); ++i) {
        switch (seen.insert(frames_[i].container)) {
        case IdentityIndex::Insert::Added:
            break;
        case IdentityIndex::Insert::Present:
            return fail(EncodeError::Cycle);
        case IdentityIndex::Insert::NoMemory:
            return fail(EncodeError::NoMemory);
        }
    }
    return true;
}

inline bool Encoder::resume(PyObject** next) noexcept {
    for (;;) {
        EncodeFrame& frame = frames_.top();
        if (frame.kind == FrameKind::Sequence) {
            PyObject* container = frame.container;
            Py_ssize_t bound = frame.length;
            // A list may have been shortened by the hook: it then ends early; growth is ignored.
            if (!frame.is_tuple && PyList_GET_SIZE(container) < bound) bound = PyList_GET_SIZE(container);
            if (frame.next < bound) {
                Py_ssize_t i = frame.next++;
                if (i > 0 && !write_literal(",", 1)) return false;
                *next = frame.is_tuple ? PyTuple_GET_ITEM(container, i) : PyList_GET_ITEM(container, i);
                return true;
            }
            if (!close_container(']')) return false;
        } else if (frame.kind == FrameKind::Dict) {
            // Only Python code run by the hook (or a finaliser) can change the dict meanwhile.
            if (PyDict_GET_SIZE(frame.container) != frame.length) return fail(EncodeError::DictSizeChanged);
            if (frame.remaining == -1) return fail(EncodeError::DictKeysChanged);
            PyObject* key;
            PyObject* item;
            if (PyDict_Next(frame.container, &frame.next, &key, &item)) {
                bool first = frame.remaining-- == frame.length;
                if (!first && !write_literal(",", 1)) return false;
                if (!write_key(key)) return false;
                *next = item;
                return true;
            }
            if (!close_container('}')) return false;
        } else {
            *next = nullptr;
            return true;
        }
    }
}

bool Encoder::run(PyObject* value) noexcept {
    if (!frames_.push(EncodeFrame{FrameKind::Sentinel, false, nullptr, 0, 0, 0})) return fail(EncodeError::NoMemory);
    while (value) {
        if (!dispatch(value)) return false;
        if (hook_result_) {
            // The dispatch step of a hook's result is over: a container result is held by its
            // frame by now. Releasing may run finalisers, so nothing borrowed is kept across it.
            hook_result_.reset();
            hook_argument_.reset();
        }
        if (!resume(&value)) return false;
    }
    return true;
}

}  // namespace

Result<OutputBuffer> serialize(OwnedRef value, PyObject* object_hook, bool check_circular) noexcept {
    Encoder encoder(object_hook, check_circular);
    if (!encoder.run(value.get())) return encoder.take_error();
    return encoder.take_output();
}

}  // namespace dralix
