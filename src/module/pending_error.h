#pragma once
// Failures as values. Internal operations return a PendingError (or a Result holding one) instead
// of raising; only entry points hand it to the interpreter, once, right before returning NULL.
//
// Lazy records keep what is needed to build the exception (class and message) and build it only
// when it is raised, noted or inspected, so a dropped failure costs no exception object.
// Captured records own an exception taken from the interpreter and hand back that same object.
#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <utility>

namespace dralix {

class [[nodiscard]] PendingError {
public:
    // The empty record: no failure. Status and Result use it to mean success.
    PendingError() noexcept = default;
    PendingError(const PendingError&) = delete;
    PendingError& operator=(const PendingError&) = delete;
    PendingError(PendingError&& other) noexcept { steal(other); }
    PendingError& operator=(PendingError&& other) noexcept {
        if (this != &other) {
            if (!empty()) clear();
            steal(other);
        }
        return *this;
    }
    // Inline: every Status and Result of a successful call ends here with nothing to release.
    ~PendingError() {
        if (!empty()) clear();
    }

    // `cls` is a built-in exception class (held by reference); `text` must outlive the process.
    static PendingError with_static(PyObject* cls, const char* text) noexcept;
    // Takes over `text` (PyMem_Malloc'ed, UTF-8, `length` bytes).
    static PendingError with_owned(PyObject* cls, char* text, size_t length) noexcept;
    // The concatenation of UTF-8 pieces into one owned text; falls back to MemoryError.
    static PendingError with_text(PyObject* cls, std::initializer_list<std::string_view> pieces) noexcept {
        return with_text(cls, pieces.begin(), pieces.size());
    }
    static PendingError with_text(PyObject* cls, const std::string_view* pieces, size_t count) noexcept;
    // TypeError "'{actual}' object cannot be cast as '{target}'" from qualified type names,
    // formatted only when the exception is created.
    static PendingError type_mismatch(PyTypeObject* actual, PyTypeObject* target) noexcept;
    // Exhausted native memory: MemoryError, raised the way PyErr_NoMemory does.
    static PendingError no_memory() noexcept;
    // Takes over an exception object (a new reference).
    static PendingError captured(PyObject* exception) noexcept;

    bool empty() const noexcept { return form_ == Form::Empty; }

    // The exception object, building it first for a lazy record (the record becomes captured).
    // The result is borrowed from the record. Never null: a failure to build the exception
    // replaces the record with the exception of that failure.
    PyObject* normalise() noexcept;
    // Hands the failure to the interpreter; the record is empty afterwards.
    void raise() noexcept;

private:
    enum class Form : uint8_t { Empty, Static, Owned, TypeMismatch, NoMemory, Captured };

    void clear() noexcept;
    void steal(PendingError& other) noexcept {
        form_ = other.form_;
        cls_ = other.cls_;
        obj_ = other.obj_;
        text_ = other.text_;
        length_ = other.length_;
        other.form_ = Form::Empty;
        other.cls_ = other.obj_ = nullptr;
        other.text_ = nullptr;
        other.length_ = 0;
    }
    // Builds the lazy record's message as a new str, or null with an exception set.
    PyObject* message() const noexcept;

    Form form_ = Form::Empty;
    PyObject* cls_ = nullptr;    // exception class (lazy) or the exception (captured)
    PyObject* obj_ = nullptr;    // the required type (TypeMismatch)
    const char* text_ = nullptr; // message (Static, Owned); the actual type (TypeMismatch)
    size_t length_ = 0;
};

// The entry point's last step before returning NULL: the record becomes the interpreter's current
// exception (a captured one unchanged, with its traceback, cause, context and notes).
inline void raise_pending(PendingError& error) noexcept { error.raise(); }
inline void raise_pending(PendingError&& error) noexcept { error.raise(); }

// The record's exception object (borrowed from the record), built now if the record is lazy.
inline PyObject* normalise(PendingError& error) noexcept { return error.normalise(); }

// Takes the interpreter's current exception (clearing the indicator). With none set, a lazy
// SystemError "attempted to fetch exception but none was set".
PendingError fetch_pending() noexcept;

// Adds `text` as a note through the exception's add_note method. A note that cannot be created or
// attached is left out; the record keeps its exception either way.
void attach_note(PendingError& error, const char* text, size_t length) noexcept;

// Success or one failure, for operations without a value.
class [[nodiscard]] Status {
public:
    Status() noexcept = default;
    Status(PendingError&& error) noexcept : error_(std::move(error)) {}
    static Status success() noexcept { return Status(); }
    bool ok() const noexcept { return error_.empty(); }
    PendingError& error() noexcept { return error_; }
    PendingError take_error() noexcept { return std::move(error_); }

private:
    PendingError error_;
};

// A value or one failure. T must be default constructible and movable.
template <class T>
class [[nodiscard]] Result {
public:
    Result(T&& value) noexcept : value_(std::move(value)) {}
    Result(PendingError&& error) noexcept : error_(std::move(error)) {}
    bool ok() const noexcept { return error_.empty(); }
    T& value() noexcept { return value_; }
    T take() noexcept { return std::move(value_); }
    PendingError& error() noexcept { return error_; }
    PendingError take_error() noexcept { return std::move(error_); }

private:
    T value_{};
    PendingError error_;
};

}  // namespace dralix
