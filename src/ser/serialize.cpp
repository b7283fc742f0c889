#include "ser/serialize.h"

#include <cstdint>
#include <cstring>
#include <utility>

#include "compiler/compiler.h"
#include "fragment/fragment.h"
#include "module/memory.h"
#include "module/small_stack.h"
#include "ser/ancestors.h"
#include "ser/container_lock.h"
#include "ser/encode_error.h"
#include "ser/no_walk.h"
#include "ser/result.h"
#include "ser/write_float.h"
#include "ser/write_int.h"
#include "ser/write_str.h"
#include "simd/copy_clean.h"

namespace dralix {

namespace {

// The walk is over when no frame is left: a top-level scalar never opens one.
enum class FrameKind : uint8_t {
    Sequence,  // an open '[' of a list or tuple (subclasses included)
    Dict,      // an open '{' (subclasses included)
};

// One open container. The frame owns a reference to it, released when its closing bracket is
// written or, after a failure, when the Encoder is destroyed.
struct EncodeFrame {
    FrameKind kind;
    bool is_tuple;         // Sequence
    PyObject* container;   // owned
    Py_ssize_t next;       // Sequence: index of the next element; Dict: the PyDict_Next cursor
    Py_ssize_t length;     // length (Sequence) or size (Dict) when opened
    Py_ssize_t remaining;  // Dict: entries still to come of those present when opened
    // Owned, or null: the value object_hook was called with when this container is the hook's
    // result. It stays open (and held) until the container closes, so that the same value reaching
    // the hook again inside its own replacement is a cycle, not endless nesting.
    PyObject* hooked;
};

// Without the cycle check a self-containing structure would nest until memory runs out. Past this
// depth, and again at every further power of two, the open containers are searched once for one
// that is open inside itself; deep acyclic documents pay O(1) amortised per level and shallow
// ones nothing.
constexpr size_t UNCHECKED_CYCLE_SCAN_DEPTH = 65536;

// Inline capacities: a single record of a few kilobytes with a few levels of nesting (the usual
// request or response) needs no heap memory besides its result. About 4.8 KB of C stack.
constexpr size_t FIRST_CHUNK = 4096;
constexpr size_t FIRST_FRAMES = 16;

// Walks one value with an explicit frame stack.
//
// Python code can run in the middle of an encoding, and then anything can happen to the data
// being walked: a collector finaliser, a signal handler or another thread may clear, shrink, refill
// or free any container. These are the only calls of the walk that can run Python code:
//   - object_hook (dispatch_uncommon);
//   - the built-in int repr of an int past 64 bits (write_int), which converts long ints in pure
//     Python;
//   - str() of a type, for the message of an unsupported value or key (a metaclass may define it);
//   - releasing a container, the current value or a hook's value or result (a finaliser may run).
// (The file's write and read run in the entry points, after and before the walk.) So:
//   - a value or key is owned across any of these calls: the value being dispatched whenever it
//     came out of a container (current_), the hook's argument and result, the int being converted
//     (write_int), the type being named (unsupported_value);
//   - after any of them nothing read from a container before it is used again: item arrays, list
//     lengths and dict cursors are re-read from the frame, and dict size changes are checked;
//   - the scalar runs of resume call none of them: an int past 64 bits leaves the run and is
//     dispatched as an owned current value; a container met in a run is written there whole when
//     its items are plain scalars, or else given its frame, which holds it, before anything else
//     happens.
// A free-threaded interpreter adds other threads that change lists and dicts at any moment, not
// only while Python code runs here (ser/container_lock.h). There each run is made with its
// container locked, so it writes items of one state of the container; a run stops at anything
// whose writing could block (any str that is not compact ASCII besides the cases above), and the
// item it stops at is held in current_. Between runs the container may change as it may during a
// hook, and the same rules apply: a list ends early if it is shorter, a dict whose size or keys
// changed stops the encoding.
class Encoder {
public:
    Encoder(PyObject* hook, bool check_circular, Output output) noexcept
        : out_(first_chunk_, FIRST_CHUNK, output, str_result_copies_strs()), hook_(hook),
          check_circular_(check_circular) {}
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;
    ~Encoder() {
        // After a failure the open containers are still held by their frames.
        while (!frames_.empty()) {
            EncodeFrame frame = frames_.pop();
            Py_DECREF(frame.container);
            Py_XDECREF(frame.hooked);
        }
    }

    // Encodes `value` (borrowed; the caller keeps it alive). False after a failure, in error_.
    bool run(PyObject* value) noexcept;

    OutputBuffer& output() noexcept { return out_; }
    PendingError take_error() noexcept { return std::move(error_); }

private:
    bool fail(PendingError&& error) noexcept {
        error_ = std::move(error);
        return false;
    }
    bool fail(EncodeError kind) noexcept { return fail(encode_error(kind)); }

    enum class Uncommon { Written, Failed, HookCalled };

    enum class Scalar { Written, Failed, Other };
    // The exact built-in scalar types, tested by identity of the value or its type: the common
    // case in one or two comparisons. Other covers everything else (subclasses included, and ints
    // past 64 bits), which dispatch then takes through the rows in order; no value matches both
    // ways differently. Runs no Python code and never blocks, so it may be given a borrowed value
    // and run with a container locked.
    DRALIX_FORCE_INLINE Scalar write_scalar(PyObject* value) noexcept;
    DRALIX_FORCE_INLINE bool dispatch(PyObject* value) noexcept;
    // The rows after the common types: float subclasses, Fragment, object_hook. HookCalled leaves
    // the hook's result in hook_result_, to be dispatched with the hook off.
    DRALIX_NEVER_INLINE Uncommon dispatch_uncommon(PyObject* value, bool hook_allowed) noexcept;
    DRALIX_FORCE_INLINE bool write_double(double x) noexcept;
    DRALIX_FORCE_INLINE bool write_literal(const char* text, size_t length) noexcept;
    DRALIX_FORCE_INLINE bool write_string(PyObject* str, bool as_key) noexcept;
    void note_non_ascii(PyObject* str, Py_ssize_t utf8_length) noexcept;
    DRALIX_FORCE_INLINE bool write_native_int(uint64_t magnitude, bool negative, bool quoted) noexcept;
    DRALIX_FORCE_INLINE bool write_integer(PyObject* number, bool quoted) noexcept;
    bool write_key(PyObject* key) noexcept;
    DRALIX_FORCE_INLINE bool open_container(PyObject* container, FrameKind kind, bool is_tuple,
                                            Py_ssize_t length) noexcept;
    // The exact list, tuple and dict types: a container element of a run is opened in the run.
    static bool is_plain_container(PyTypeObject* type) noexcept {
        return type == &PyList_Type || type == &PyDict_Type || type == &PyTuple_Type;
    }
    static Py_ssize_t plain_container_size(PyObject* container, PyTypeObject* type) noexcept {
        if (type == &PyDict_Type) return PyDict_GET_SIZE(container);
        // Read without the list's lock: free-threaded, another thread may be changing it.
        if constexpr (FREE_THREADED) {
            if (type == &PyList_Type) return PyList_GET_SIZE(container);
        }
        return Py_SIZE(container);
    }
    // Free-threaded, an item read under its container's lock and used after it is let go is held
    // in current_: another thread may take it out of the container and release it meanwhile. With
    // the interpreter lock the container holds it. current_ is empty then, or holds the container
    // being read, which its frame holds too; releasing that (the last step of the read, so a wait
    // in it cannot matter) frees nothing.
    void hold(PyObject* item) noexcept {
        if constexpr (FREE_THREADED) current_ = OwnedRef::borrow(item);
    }
    // How a container met in a run was dealt with: written whole (every item a plain scalar, so no
    // frame was needed), given a frame that the walk goes on in, or given a frame and a value
    // that the caller must see to before anything else (*pending; its comma or key is written).
    enum class Opening { Written, Opened, Pending, Failed };
    // A non-empty container of the exact list, tuple or dict type met in a run (is_plain_container).
    // Its leading plain scalars are written at once; a frame is pushed only when an item needs the
    // walk (a container, or anything else write_scalar leaves). Most small containers (a record of
    // scalars, a pair of coordinates) thus never get a frame. Runs no Python code; the container is
    // locked throughout, and *pending is held (hold).
    DRALIX_FORCE_INLINE Opening open_in_run(PyObject* container, PyTypeObject* type, PyObject** pending) noexcept;
    // Writes items[i, bound) while they are plain scalars, each after a comma unless it is the
    // first of its container. Stops at the first that is not, after its comma, and returns its
    // index; bound when all are written; -1 after a failure. Runs no Python code and never blocks.
    DRALIX_FORCE_INLINE Py_ssize_t write_scalar_items(PyObject* const* items, Py_ssize_t i,
                                                      Py_ssize_t bound) noexcept;
    // What resume does after a value of a run that write_scalar leaves: go on with the top frame,
    // return the next value to the driver, or stop.
    enum class Step { Resume, Dispatch, Failed };
    DRALIX_FORCE_INLINE Step step_into(PyObject* value, PyObject** next) noexcept;
    // Pushes the frame of an open container whose items before `next` are written (`remaining`:
    // for a dict, the entries of those present when opened still to come).
    DRALIX_FORCE_INLINE bool push_frame(PyObject* container, FrameKind kind, bool is_tuple, Py_ssize_t length,
                                        Py_ssize_t next, Py_ssize_t remaining) noexcept;
    DRALIX_FORCE_INLINE bool close_container(char bracket) noexcept;
    DRALIX_FORCE_INLINE bool mark_open(PyObject* object) noexcept;
    void end_hook_step() noexcept;
    bool scan_for_cycle() noexcept;
    // Moves the walk on to the next value to dispatch (*next; null when the last frame is closed):
    // separators, keys and closing brackets on the way are written. False after a failure.
    DRALIX_FORCE_INLINE bool resume(PyObject** next) noexcept;

    // The first chunk of the output: most documents are written without a heap allocation.
    char first_chunk_[FIRST_CHUNK];
    OutputBuffer out_;
    SmallStack<EncodeFrame, FIRST_FRAMES> frames_;
    AncestorStack ancestors_;  // used only when check_circular_
    PyObject* hook_;           // borrowed; null when absent
    bool check_circular_;
    size_t next_scan_depth_ = UNCHECKED_CYCLE_SCAN_DEPTH;
    // The value being dispatched when it was taken from a container, held until its dispatch step
    // is over: a container may lose it to Python code run meanwhile.
    OwnedRef current_;
    // Held from a hook call until the dispatch step of its result is over; the argument then moves
    // to the frame of the result when that is a container still open.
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
    const char* text;
    if (PyUnicode_IS_COMPACT_ASCII(str)) {
        length = PyUnicode_GET_LENGTH(str);
        text = static_cast<const char*>(PyUnicode_DATA(str));
    } else {
        text = PyUnicode_AsUTF8AndSize(str, &length);
        if (!text) return fail(fetch_pending());
        if (!PyUnicode_IS_ASCII(str)) note_non_ascii(str, length);
    }
    if (!dralix::write_str(out_, text, static_cast<size_t>(length), as_key)) return fail(EncodeError::NoMemory);
    return true;
}

// The UTF-8 length from which a str's characters are copied from the str itself: three or four
// characters of most scripts, as short tags and names are. Below it, decoding them costs less than
// recording and copying them (8 was measured faster than 4 and 16 on text in ten scripts).
inline constexpr Py_ssize_t COPIED_STR_MIN = 8;

// A str's kind gives its widest character exactly (strs are always stored in the narrowest kind
// that holds them), and its UTF-8 form's extra bytes are its byte length less its length. A str
// result takes the characters of the str about to be written from the str itself, unless writing
// it escapes something.
DRALIX_NEVER_INLINE void Encoder::note_non_ascii(PyObject* str, Py_ssize_t utf8_length) noexcept {
    unsigned kind = PyUnicode_KIND(str);
    TextWidth width = kind == PyUnicode_1BYTE_KIND   ? TextWidth::Latin1
                      : kind == PyUnicode_2BYTE_KIND ? TextWidth::Ucs2
                                                     : TextWidth::Ucs4;
    out_.note_text(width, static_cast<size_t>(utf8_length - PyUnicode_GET_LENGTH(str)));
    // Its text starts after the opening quote. A short one costs less to decode than to record.
    if (utf8_length >= COPIED_STR_MIN && out_.records_copies())
        out_.note_copied_str(str, out_.size() + 1, static_cast<size_t>(utf8_length));
}


inline bool Encoder::write_native_int(uint64_t magnitude, bool negative, bool quoted) noexcept {
    if (!out_.reserve(INT_TEXT_MAX + 2)) return fail(EncodeError::NoMemory);
    if (quoted) out_.put('"');
    put_int(out_, magnitude, negative);
    if (quoted) out_.put('"');
    return true;
}

// May run Python code (an int past 64 bits): the caller owns `number`.
inline bool Encoder::write_integer(PyObject* number, bool quoted) noexcept {
    uint64_t magnitude;
    bool negative;
    if (native_int_value(number, &magnitude, &negative)) return write_native_int(magnitude, negative, quoted);
    Status written = write_int(out_, number, quoted);
    return written.ok() || fail(written.take_error());
}

// The dispatch rows in order: None, True, False by identity; str, int by their subclass flags;
// float; list, tuple, dict by their subclass flags; Fragment; then object_hook or failure. The
// float subtype test is made after the list, tuple and dict flags (the exact float type is still
// tested first): no type can derive from float and from any of those (their instance layouts
// conflict), so this changes no result and keeps the subtype call off the container path.
inline Encoder::Scalar Encoder::write_scalar(PyObject* value) noexcept {
    PyTypeObject* type = Py_TYPE(value);
    bool written;
    if (type == &PyUnicode_Type) {
        // Its container may be locked: dispatch writes the others.
        if (!utf8_without_lock(value)) return Scalar::Other;
        written = write_string(value, false);
    } else if (type == &PyLong_Type) {
        uint64_t magnitude;
        bool negative;
        if (!native_int_value(value, &magnitude, &negative)) return Scalar::Other;
        written = write_native_int(magnitude, negative, false);
    } else if (type == &PyFloat_Type) {
        written = write_double(PyFloat_AS_DOUBLE(value));
    } else if (type == &PyBool_Type) {
        written = value == Py_True ? write_literal("true", 4) : write_literal("false", 5);
    } else if (value == Py_None) {
        written = write_literal("null", 4);
    } else if (is_plain_container(type) && plain_container_size(value, type) == 0) {
        // Written whole, with no frame: nothing inside can run Python code. The cycle check holds
        // all the same (a hook may empty a list that is still open and return it).
        if (check_circular_ && ancestors_.contains(value)) {
            fail(EncodeError::Cycle);
            return Scalar::Failed;
        }
        written = type == &PyDict_Type ? write_literal("{}", 2) : write_literal("[]", 2);
    } else {
        return Scalar::Other;
    }
    return written ? Scalar::Written : Scalar::Failed;
}

inline bool Encoder::dispatch(PyObject* value) noexcept {
    if (Scalar scalar = write_scalar(value); scalar != Scalar::Other) return scalar == Scalar::Written;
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
        // Only an instance made around the constructor (by C code) can lack its bytes.
        if (!contents) {
            fail(PendingError::with_static(PyExc_TypeError, "Fragment object has no contents"));
            return Uncommon::Failed;
        }
        size_t length = static_cast<size_t>(PyBytes_GET_SIZE(contents));
        if (length == 0) return Uncommon::Written;
        // Its bytes need not be UTF-8 at all: the str result decodes them in full.
        out_.note_foreign_bytes();
        return write_literal(PyBytes_AS_STRING(contents), length) ? Uncommon::Written : Uncommon::Failed;
    }
    if (!hook_allowed) {
        fail(unsupported_value(value));
        return Uncommon::Failed;
    }
    // A value the hook is replacing counts as open until its replacement is written: a hook that
    // wraps its argument in a new container each time would otherwise nest without end.
    if (check_circular_ && !mark_open(value)) return Uncommon::Failed;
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

// The dispatch step of a hook's result is over. A container result still open has taken the
// argument into its frame; otherwise the argument is closed here. Releasing may run finalisers, so
// nothing borrowed is kept across it.
void Encoder::end_hook_step() noexcept {
    if (hook_argument_ && check_circular_) ancestors_.pop();
    hook_argument_.reset();
    hook_result_.reset();
}

inline bool Encoder::write_double(double x) noexcept {
    if (auto failure = write_float(out_, x)) return fail(*failure);
    return true;
}

inline bool Encoder::write_key(PyObject* key) noexcept {
    if (Py_TYPE(key) == &PyUnicode_Type) return write_string(key, true);
    unsigned long flags = Py_TYPE(key)->tp_flags;
    if (flags & Py_TPFLAGS_UNICODE_SUBCLASS) return write_string(key, true);
    if (key == Py_True) return write_literal("\"true\":", 7);
    if (key == Py_False) return write_literal("\"false\":", 8);
    if (flags & Py_TPFLAGS_LONG_SUBCLASS) return write_integer(key, true) && write_literal(":", 1);
    if (key == Py_None) return write_literal("\"null\":", 7);
    return fail(unsupported_key(key));
}

inline bool Encoder::open_container(PyObject* container, FrameKind kind, bool is_tuple, Py_ssize_t length) noexcept {
    char open = kind == FrameKind::Dict ? '{' : '[';
    if (length == 0) {
        // The cycle check holds even for an empty container: a hook may empty a list that is
        // still open and return it, which is a cycle all the same.
        if (check_circular_ && ancestors_.contains(container)) return fail(EncodeError::Cycle);
        char empty[2] = {open, kind == FrameKind::Dict ? '}' : ']'};
        return write_literal(empty, 2);
    }
    if (!out_.reserve(1)) return fail(EncodeError::NoMemory);
    if (!push_frame(container, kind, is_tuple, length, 0, length)) return false;
    out_.put(open);
    return true;
}

inline bool Encoder::push_frame(PyObject* container, FrameKind kind, bool is_tuple, Py_ssize_t length,
                                Py_ssize_t next, Py_ssize_t remaining) noexcept {
    if (check_circular_ && !mark_open(container)) return false;
    // Only a hook's result is opened while hook_argument_ is set: the frame takes the argument over.
    PyObject* hooked = hook_argument_.get();
    if (!frames_.push(EncodeFrame{kind, is_tuple, container, next, length, remaining, hooked}))
        return fail(EncodeError::NoMemory);
    Py_INCREF(container);
    if (hooked) (void)hook_argument_.release();
    if (!check_circular_ && frames_.size() == next_scan_depth_) return scan_for_cycle();
    return true;
}

inline Py_ssize_t Encoder::write_scalar_items(PyObject* const* items, Py_ssize_t i, Py_ssize_t bound) noexcept {
    // Ints and literals, the bulk of numeric arrays, are written through a local position: stores
    // into the buffer may alias its own fields, so going through out_ would reload them after
    // every byte.
    char* pos = out_.tail();
    char* limit = out_.limit();
    for (; i < bound; ++i) {
        PyObject* item = items[i];
        PyTypeObject* type = Py_TYPE(item);
        bool comma = i > 0;
        uint64_t magnitude;
        bool negative;
        if (type == &PyLong_Type && native_int_value(item, &magnitude, &negative)) {
            if (static_cast<size_t>(limit - pos) < comma + INT_TEXT_MAX + 2) {
                out_.set_tail(pos);
                if (!out_.reserve(comma + INT_TEXT_MAX + 2)) {
                    fail(EncodeError::NoMemory);
                    return -1;
                }
                pos = out_.tail();
                limit = out_.limit();
            }
            *pos = ',';
            pos += comma;
            *pos = '-';
            pos += negative;
            pos += format_u64(magnitude, pos);
            continue;
        }
        if (item == Py_None || type == &PyBool_Type) {
            size_t five = item == Py_False;
            if (static_cast<size_t>(limit - pos) < comma + 4 + five) {
                out_.set_tail(pos);
                if (!out_.reserve(comma + 4 + five)) {
                    fail(EncodeError::NoMemory);
                    return -1;
                }
                pos = out_.tail();
                limit = out_.limit();
            }
            *pos = ',';
            pos += comma;
            if (five) {
                std::memcpy(pos, "false", 5);
                pos += 5;
            } else {
                std::memcpy(pos, item == Py_None ? "null" : "true", 4);
                pos += 4;
            }
            continue;
        }
        out_.set_tail(pos);
        if (comma && !write_literal(",", 1)) return -1;
        Scalar scalar = write_scalar(item);
        if (scalar == Scalar::Failed) return -1;
        if (scalar == Scalar::Other) return i;
        pos = out_.tail();
        limit = out_.limit();
    }
    out_.set_tail(pos);
    return bound;
}

inline Encoder::Opening Encoder::open_in_run(PyObject* container, PyTypeObject* type, PyObject** pending) noexcept {
    if (check_circular_ && ancestors_.contains(container)) {
        fail(EncodeError::Cycle);
        return Opening::Failed;
    }
    ContainerLock lock(type == &PyTuple_Type ? nullptr : container);
    if (type != &PyDict_Type) {
        const bool is_tuple = type == &PyTuple_Type;
        const Py_ssize_t length = Py_SIZE(container);
        PyObject* const* items = is_tuple ? reinterpret_cast<PyTupleObject*>(container)->ob_item
                                          : reinterpret_cast<PyListObject*>(container)->ob_item;
        if (!write_literal("[", 1)) return Opening::Failed;
        const Py_ssize_t stop = write_scalar_items(items, 0, length);
        if (stop < 0) return Opening::Failed;
        if (stop == length) return write_literal("]", 1) ? Opening::Written : Opening::Failed;
        if (!push_frame(container, FrameKind::Sequence, is_tuple, length, stop + 1, length)) return Opening::Failed;
        *pending = items[stop];
        hold(*pending);
        return Opening::Pending;
    }
    const Py_ssize_t length = PyDict_GET_SIZE(container);
    if (!write_literal("{", 1)) return Opening::Failed;
    Py_ssize_t cursor = 0;
    Py_ssize_t remaining = length;
    for (;;) {
        const Py_ssize_t entry = cursor;
        PyObject* key;
        PyObject* value;
        if (!PyDict_Next(container, &cursor, &key, &value)) break;
        // Writing a key that is not a str may run Python code: the frame takes the entry whole.
        if (Py_TYPE(key) != &PyUnicode_Type || !utf8_without_lock(key)) {
            return push_frame(container, FrameKind::Dict, false, length, entry, remaining) ? Opening::Opened
                                                                                           : Opening::Failed;
        }
        if (remaining-- != length && !write_literal(",", 1)) return Opening::Failed;
        if (!write_string(key, true)) return Opening::Failed;
        const Scalar scalar = write_scalar(value);
        if (scalar == Scalar::Written) continue;
        if (scalar == Scalar::Failed) return Opening::Failed;
        if (!push_frame(container, FrameKind::Dict, false, length, cursor, remaining)) return Opening::Failed;
        *pending = value;
        hold(value);
        return Opening::Pending;
    }
    return write_literal("}", 1) ? Opening::Written : Opening::Failed;
}

// Adds `object` to the open identities; fails with "cycle detected" when it is open already.
inline bool Encoder::mark_open(PyObject* object) noexcept {
    switch (ancestors_.push(object)) {
    case AncestorStack::Push::Added:
        return true;
    case AncestorStack::Push::Cycle:
        return fail(EncodeError::Cycle);
    case AncestorStack::Push::NoMemory:
        break;
    }
    return fail(EncodeError::NoMemory);
}

inline bool Encoder::close_container(char bracket) noexcept {
    if (!out_.reserve(1)) return fail(EncodeError::NoMemory);
    out_.put(bracket);
    EncodeFrame frame = frames_.pop();
    if (check_circular_) {
        ancestors_.pop();
        if (frame.hooked) ancestors_.pop();
    }
    // May run a finaliser (the hook may have dropped every other reference); nothing borrowed is
    // in use at this point.
    Py_DECREF(frame.container);
    Py_XDECREF(frame.hooked);
    return true;
}

bool Encoder::scan_for_cycle() noexcept {
    next_scan_depth_ = next_scan_depth_ > SIZE_MAX / 2 ? SIZE_MAX : 2 * next_scan_depth_;
    // The values replaced by hooks count as open too: a hook that wraps its argument in a new
    // container each time repeats no container, only that argument.
    IdentityIndex seen;
    for (size_t i = 0; i < frames_.size(); ++i) {
        for (PyObject* open : {frames_[i].container, frames_[i].hooked}) {
            if (!open) continue;
            switch (seen.insert(open)) {
            case IdentityIndex::Insert::Added:
                break;
            case IdentityIndex::Insert::Present:
                return fail(EncodeError::Cycle);
            case IdentityIndex::Insert::NoMemory:
                return fail(EncodeError::NoMemory);
            }
        }
    }
    return true;
}

// A value met in a run that write_scalar leaves, its comma or key written and its container's
// frame past it. A plain container is opened here, rather than by the driver: no Python code runs
// before its frame holds it, and a container of scalars is written whole; so is each container
// it leads to in turn. Anything else becomes the driver's next value, owned in current_.
inline Encoder::Step Encoder::step_into(PyObject* value, PyObject** next) noexcept {
    for (;;) {
        PyTypeObject* type = Py_TYPE(value);
        if (!is_plain_container(type)) {
            if constexpr (!FREE_THREADED) current_ = OwnedRef::borrow(value);  // else held already
            *next = value;
            return Step::Dispatch;
        }
        switch (open_in_run(value, type, &value)) {
        case Opening::Pending:
            continue;
        case Opening::Written:
        case Opening::Opened:
            // Written, or held by its frame now: a value held across a key's conversion may be
            // released (a finaliser may run; the walk reads everything afresh).
            current_.reset();
            return Step::Resume;
        case Opening::Failed:
            return Step::Failed;
        }
    }
}

// Elements that are plain scalars are written here, in a run, without going back to the driver
// loop: writing them runs no Python code, so the container's item array and bound stay valid
// through the run (free-threaded, under the container's lock). Containers of the exact types are
// entered in the run as well (step_into); everything else (subclasses, ints past 64 bits, hook
// candidates) becomes the next value for the driver, owned in current_; after its step, which may
// have run Python code, everything is read afresh.
inline bool Encoder::resume(PyObject** next) noexcept {
    for (;;) {
        if (frames_.empty()) {
            *next = nullptr;
            return true;
        }
        EncodeFrame& frame = frames_.top();
        if (frame.kind == FrameKind::Sequence) {
            PyObject* container = frame.container;
            Py_ssize_t bound;
            Py_ssize_t i;
            PyObject* item = nullptr;
            {
                ContainerLock lock(frame.is_tuple ? nullptr : container);
                bound = frame.length;
                PyObject* const* items;
                if (frame.is_tuple) {
                    items = reinterpret_cast<PyTupleObject*>(container)->ob_item;
                } else {
                    // Free-threaded, a list opened by dispatch may have changed before this first
                    // read of its items: it is written as it is now.
                    if constexpr (FREE_THREADED) {
                        if (frame.next == 0) frame.length = bound = PyList_GET_SIZE(container);
                    }
                    // A list may have been shortened by the hook: it then ends early; growth is ignored.
                    if (PyList_GET_SIZE(container) < bound) bound = PyList_GET_SIZE(container);
                    items = reinterpret_cast<PyListObject*>(container)->ob_item;
                }
                i = write_scalar_items(items, frame.next, bound);
                if (i >= 0 && i < bound) {
                    item = items[i];
                    hold(item);
                }
            }
            if (i < 0) return false;
            if (i == bound) {
                frame.next = i;
                if (!close_container(']')) return false;
                continue;
            }
            frame.next = i + 1;
            // The push of a frame may move the frames, so `frame` is not used again.
            switch (step_into(item, next)) {
            case Step::Resume: continue;
            case Step::Dispatch: return true;
            case Step::Failed: return false;
            }
        } else {
            PyObject* key;
            PyObject* item;
            // Where the entries written under the dict's lock stopped.
            enum class Stop { End, Key, Value } stop;
            OwnedRef held_key;  // free-threaded: a key written after the lock is let go
            {
                ContainerLock lock(frame.container);
                if constexpr (FREE_THREADED) {
                    if (frame.next == 0) frame.length = frame.remaining = PyDict_GET_SIZE(frame.container);
                }
                for (;;) {
                    // Only Python code run by the hook (or a finaliser) can change the dict
                    // meanwhile, or, free-threaded, another thread between two locked reads.
                    if (PyDict_GET_SIZE(frame.container) != frame.length) return fail(EncodeError::DictSizeChanged);
                    if (frame.remaining == -1) return fail(EncodeError::DictKeysChanged);
                    if (!PyDict_Next(frame.container, &frame.next, &key, &item)) {
                        stop = Stop::End;
                        break;
                    }
                    bool first = frame.remaining-- == frame.length;
                    if (!first && !write_literal(",", 1)) return false;
                    if (Py_TYPE(key) != &PyUnicode_Type || !utf8_without_lock(key)) {
                        if constexpr (FREE_THREADED) held_key = OwnedRef::borrow(key);
                        hold(item);
                        stop = Stop::Key;
                        break;
                    }
                    if (!write_string(key, true)) return false;
                    Scalar scalar = write_scalar(item);
                    if (scalar == Scalar::Written) continue;
                    if (scalar == Scalar::Failed) return false;
                    hold(item);
                    stop = Stop::Value;
                    break;
                }
            }
            if (stop == Stop::End) {
                if (!close_container('}')) return false;
                continue;
            }
            if (stop == Stop::Key) {
                // Writing any other key may run Python code (an int key past 64 bits, or the
                // message for an unsupported one), which may change the dict: the value is held
                // across it. The key itself is held where it is converted.
                if constexpr (!FREE_THREADED) current_ = OwnedRef::borrow(item);
                if (!write_key(key)) return false;
                Scalar scalar = write_scalar(item);
                if (scalar == Scalar::Written) {
                    current_.reset();
                    continue;
                }
                if (scalar == Scalar::Failed) return false;
            }
            switch (step_into(item, next)) {
            case Step::Resume: continue;
            case Step::Dispatch: return true;
            case Step::Failed: return false;
            }
        }
    }
}

bool Encoder::run(PyObject* value) noexcept {
    out_.track_text();
    while (value) {
        if (!dispatch(value)) return false;
        if (hook_result_) end_hook_step();
        // A container just opened is held by its frame. Releasing may run a finaliser; resume
        // reads everything afresh.
        current_.reset();
        if (!resume(&value)) return false;
    }
    return true;
}

// The walk, with the encoder's few kilobytes of inline storage in a frame of its own, so that the
// calls that need no walk do not set that frame up.
DRALIX_NEVER_INLINE Result<OwnedRef> serialize_walk(PyObject* value, PyObject* object_hook, bool check_circular,
                                                    Output output) noexcept {
    Encoder encoder(object_hook, check_circular, output);
    if (!encoder.run(value)) return encoder.take_error();
    // A str is a strict UTF-8 decode: bytes of a Fragment made without validation may fail it.
    OwnedRef result(output == Output::Str ? buffer_to_str(encoder.output()) : encoder.output().take_bytes());
    if (!result) return fetch_pending();
    return result;
}

}  // namespace

Result<OwnedRef> serialize(PyObject* value, PyObject* object_hook, bool check_circular, Output output) noexcept {
    bool handled;
    OwnedRef result(encode_without_walk(value, output, &handled));
    if (handled) {
        if (!result) return fetch_pending();
        return result;
    }
    return serialize_walk(value, object_hook, check_circular, output);
}

}  // namespace dralix
