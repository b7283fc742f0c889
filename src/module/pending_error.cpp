/*
 * Builds, converts and releases failure records whose fields change meaning with form_, so each
 * method here first depends on that tag. The factories fill a record without touching the
 * interpreter's error indicator. raise() turns the record into the current exception, and
 * normalise() goes through raise() and takes the result back, so both build the same exception.
 * The record owns the references and heap text named by its form until clear() or a hand-over in
 * raise() empties it.
 */
#include "module/pending_error.h"

#include <cstring>

#include "compiler/compiler.h"
#include "module/interned.h"

namespace dralix {

namespace {

constexpr char NO_EXCEPTION_SET[] = "attempted to fetch exception but none was set";
constexpr char UNKNOWN_TYPE_NAME[] = "<failed to extract type name>";

// Qualified name of a type as a new str; the fixed placeholder when it cannot be read as UTF-8.
PyObject* qualified_name(PyTypeObject* type) {
    PyObject* name = PyType_GetQualName(type);
    // The UTF-8 call only tests that the name can be encoded, since a str with lone surrogates
    // cannot. Its error is cleared below so that it does not displace the failure being described.
    if (name && PyUnicode_Check(name) && PyUnicode_AsUTF8AndSize(name, nullptr)) return name;
    Py_XDECREF(name);
    PyErr_Clear();
    return PyUnicode_FromString(UNKNOWN_TYPE_NAME);
}

}  // namespace

PendingError PendingError::with_static(PyObject* cls, const char* text) noexcept {
    PendingError e;
    e.form_ = Form::Static;
    e.cls_ = Py_NewRef(cls);
    e.text_ = text;
    e.length_ = std::strlen(text);
    return e;
}

PendingError PendingError::with_owned(PyObject* cls, char* text, size_t length) noexcept {
    PendingError e;
    e.form_ = Form::Owned;
    e.cls_ = Py_NewRef(cls);
    e.text_ = text;
    e.length_ = length;
    return e;
}

PendingError PendingError::with_text(PyObject* cls, const std::string_view* pieces, size_t count) noexcept {
    size_t total = 0;
    for (size_t i = 0; i < count; ++i)
        if (add_overflow(total, pieces[i].size(), &total)) return no_memory();
    // Equality is refused too, because total + 1 bytes are needed for the terminator. Pieces "ab",
    // "" and "c" give total 3 and a 4-byte block.
    if (total >= static_cast<size_t>(PY_SSIZE_T_MAX)) return no_memory();
    char* text = static_cast<char*>(PyMem_Malloc(total + 1));
    if (!text) return no_memory();
    char* end = text;
    for (size_t i = 0; i < count; ++i) {
        std::string_view piece = pieces[i];
        if (piece.empty()) continue;  // an empty view may have no storage at all
        std::memcpy(end, piece.data(), piece.size());
        end += piece.size();
    }
    *end = '\0';
    return with_owned(cls, text, total);
}

PendingError PendingError::type_mismatch(PyTypeObject* actual, PyTypeObject* target) noexcept {
    PendingError e;
    e.form_ = Form::TypeMismatch;
    e.cls_ = Py_NewRef(PyExc_TypeError);
    e.obj_ = Py_NewRef(reinterpret_cast<PyObject*>(target));
    Py_INCREF(actual);
    // This form has no text, so text_ carries the owned reference to the actual type; clear() and
    // message() must cast it back before use.
    e.text_ = reinterpret_cast<const char*>(actual);
    return e;
}

PendingError PendingError::no_memory() noexcept {
    PendingError e;
    e.form_ = Form::NoMemory;
    return e;
}

PendingError PendingError::captured(PyObject* exception) noexcept {
    PendingError e;
    e.form_ = Form::Captured;
    // No new reference is taken: the caller's own passes to the record.
    e.cls_ = exception;
    return e;
}

void PendingError::clear() noexcept {
    switch (form_) {
    case Form::Empty:
    case Form::NoMemory:
        break;
    case Form::Static:
        Py_DECREF(cls_);
        break;
    case Form::Owned:
        Py_DECREF(cls_);
        PyMem_Free(const_cast<char*>(text_));
        break;
    case Form::TypeMismatch:
        Py_DECREF(cls_);
        Py_DECREF(obj_);
        Py_DECREF(reinterpret_cast<PyObject*>(const_cast<char*>(text_)));
        break;
    case Form::Captured:
        Py_DECREF(cls_);
        break;
    }
    // Back to Empty, so the destructor does not release the same fields again.
    form_ = Form::Empty;
    cls_ = obj_ = nullptr;
    text_ = nullptr;
    length_ = 0;
}

PyObject* PendingError::message() const noexcept {
    if (form_ != Form::TypeMismatch)
        return PyUnicode_FromStringAndSize(text_, static_cast<Py_ssize_t>(length_));
    PyObject* actual = qualified_name(
        reinterpret_cast<PyTypeObject*>(reinterpret_cast<PyObject*>(const_cast<char*>(text_))));
    if (!actual) return nullptr;
    PyObject* target = qualified_name(reinterpret_cast<PyTypeObject*>(obj_));
    if (!target) {
        Py_DECREF(actual);
        return nullptr;
    }
    PyObject* text = PyUnicode_FromFormat("'%U' object cannot be cast as '%U'", actual, target);
    Py_DECREF(actual);
    Py_DECREF(target);
    return text;
}

void PendingError::raise() noexcept {
    switch (form_) {
    case Form::Empty:
        PyErr_SetString(PyExc_SystemError, NO_EXCEPTION_SET);
        break;
    case Form::NoMemory:
        PyErr_NoMemory();
        break;
    case Form::Captured:
        // PyErr_SetRaisedException steals the reference, so the record drops its pointer and
        // returns before clear(), which would release it a second time.
        PyErr_SetRaisedException(cls_);
        cls_ = nullptr;
        form_ = Form::Empty;
        return;
    default: {
        PyObject* text = message();
        // When the message cannot be built, the exception set by that failure stays current and is
        // raised instead.
        if (text) {
            PyErr_SetObject(cls_, text);
            Py_DECREF(text);
        }
        break;
    }
    }
    clear();
}

PyObject* PendingError::normalise() noexcept {
    if (form_ != Form::Captured) {
        raise();
        PyObject* exception = PyErr_GetRaisedException();
        // raise() has already released the lazy fields, so overwriting them leaks nothing. An
        // Empty record also ends up captured, holding the SystemError.
        form_ = Form::Captured;
        cls_ = exception;
    }
    return cls_;
}

PendingError fetch_pending() noexcept {
    PyObject* exception = PyErr_GetRaisedException();
    if (!exception) return PendingError::with_static(PyExc_SystemError, NO_EXCEPTION_SET);
    return PendingError::captured(exception);
}

void attach_note(PendingError& error, const char* text, size_t length) noexcept {
    // Taking the exception out first leaves the indicator clear for the calls below.
    PyObject* exception = error.normalise();
    PyObject* method = get(NAME_ADD_NOTE);
    PyObject* note = method ? PyUnicode_FromStringAndSize(text, static_cast<Py_ssize_t>(length)) : nullptr;
    if (note) {
        PyObject* args[2] = {exception, note};
        // The count of 2 includes the exception itself, passed as self in args[0].
        PyObject* result =
            PyObject_VectorcallMethod(method, args, 2 | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr);
        Py_XDECREF(result);
        Py_DECREF(note);
    }
    // A note that cannot be attached is left out; its failure must not replace the error.
    if (PyErr_Occurred()) PyErr_Clear();
}

}  // namespace dralix
