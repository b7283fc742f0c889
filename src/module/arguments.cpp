#include "module/arguments.h"

#include <cstdint>

#include "module/interned.h"
#include "module/ref.h"

namespace dralix {

namespace {

constexpr char INVALID_ZERO[] = "invalid zero value";
constexpr char OUT_OF_RANGE[] = "out of range integral type conversion attempted";

// Decimal text of n in `buffer` (20 digits hold any 64-bit value).
std::string_view decimal(size_t n, char (&buffer)[24]) noexcept {
    char* end = buffer + sizeof buffer;
    char* p = end;
    do {
        *--p = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n);
    return {p, static_cast<size_t>(end - p)};
}

// "fn takes N positional arguments but M were given": "arguments" stays plural even for one.
PendingError too_many_positional(const ArgumentSpec& spec, size_t given) noexcept {
    char expected_text[24], given_text[24];
    return PendingError::with_text(PyExc_TypeError,
                                   {spec.display_name, " takes ", decimal(spec.positional.size(), expected_text),
                                    " positional arguments but ", decimal(given, given_text), " were given"});
}

PendingError multiple_values(const ArgumentSpec& spec, std::string_view parameter) noexcept {
    return PendingError::with_text(PyExc_TypeError,
                                   {spec.display_name, " got multiple values for argument '", parameter, "'"});
}

// `text` is the name's UTF-8 form, or empty when the name has none (not a str, lone surrogates) or
// is a str subclass whose own __str__ decides how it is shown.
PendingError unexpected_keyword(const ArgumentSpec& spec, PyObject* name, const char* text,
                                Py_ssize_t length) noexcept {
    static constexpr std::string_view TEXT = " got an unexpected keyword argument '";
    if (text && PyUnicode_CheckExact(name))
        return PendingError::with_text(PyExc_TypeError,
                                       {spec.display_name, TEXT, {text, static_cast<size_t>(length)}, "'"});
    // The message is a str that UTF-8 cannot hold, so it is built as one right away.
    OwnedRef shown(PyObject_Str(name));
    if (!shown) return fetch_pending();
    OwnedRef message(PyUnicode_FromFormat("%.*s%.*s%U'", static_cast<int>(spec.display_name.size()),
                                          spec.display_name.data(), static_cast<int>(TEXT.size()),
                                          TEXT.data(), shown.get()));
    if (!message) return fetch_pending();
    OwnedRef exception(PyObject_CallOneArg(PyExc_TypeError, message.get()));
    if (!exception) return fetch_pending();
    return PendingError::captured(exception.release());
}

// "fn missing N required positional argument(s): 'a' and 'b'" over the empty positional slots.
PendingError missing_positional(const ArgumentSpec& spec, PyObject* const* slots) noexcept {
    // Fixed pieces plus at most four per missing name: separator, quote, name, quote.
    constexpr size_t MAX_PIECES = 5 + 4 * MAX_PARAMETERS;
    std::string_view pieces[MAX_PIECES];
    size_t missing = 0;
    for (size_t i = 0; i < spec.positional.size(); ++i) missing += slots[i] == nullptr;
    char count_text[24];
    size_t n = 0;
    pieces[n++] = spec.display_name;
    pieces[n++] = " missing ";
    pieces[n++] = decimal(missing, count_text);
    pieces[n++] = missing == 1 ? " required positional argument: " : " required positional arguments: ";
    size_t listed = 0;
    for (size_t i = 0; i < spec.positional.size(); ++i) {
        if (slots[i]) continue;
        if (listed > 0) pieces[n++] = listed + 1 == missing ? (missing == 2 ? " and " : ", and ") : ", ";
        pieces[n++] = "'";
        pieces[n++] = spec.positional[i];
        pieces[n++] = "'";
        ++listed;
    }
    return PendingError::with_text(PyExc_TypeError, pieces, n);
}

Status bind_positional(const ArgumentSpec& spec, PyObject* const* args, size_t nargs,
                       BoundArguments& slots) noexcept {
    if (nargs > spec.positional.size()) return too_many_positional(spec, nargs);
    for (size_t i = 0; i < nargs; ++i) slots.fill(i, args[i]);
    return Status::success();
}

Status bind_keyword(const ArgumentSpec& spec, PyObject* name, PyObject* value, BoundArguments& slots) noexcept {
    Py_ssize_t length = 0;
    const char* text = PyUnicode_Check(name) ? PyUnicode_AsUTF8AndSize(name, &length) : nullptr;
    if (!text) {
        // A name without UTF-8 text can match no parameter; its conversion error is not the news.
        PyErr_Clear();
        return unexpected_keyword(spec, name, nullptr, 0);
    }
    std::string_view key(text, static_cast<size_t>(length));
    size_t slot = SIZE_MAX;
    for (size_t i = 0; i < spec.keyword_only.size() && slot == SIZE_MAX; ++i)
        if (spec.keyword_only[i] == key) slot = spec.positional.size() + i;
    for (size_t i = 0; i < spec.positional.size() && slot == SIZE_MAX; ++i)
        if (spec.positional[i] == key) slot = i;
    if (slot == SIZE_MAX) return unexpected_keyword(spec, name, text, length);
    if (slots[slot]) return multiple_values(spec, spec.slot_name(slot));
    slots.fill(slot, value);
    return Status::success();
}

Status check_missing(const ArgumentSpec& spec, size_t nargs, const BoundArguments& slots) noexcept {
    if (nargs >= spec.positional.size()) return Status::success();
    for (size_t i = nargs; i < spec.positional.size(); ++i)
        if (!slots[i]) return missing_positional(spec, slots.begin());
    return Status::success();
}

bool str_equals(PyObject* object, std::string_view expected) noexcept {
    if (!PyUnicode_Check(object)) return false;
    Py_ssize_t length;
    const char* text = PyUnicode_AsUTF8AndSize(object, &length);
    if (!text) {
        PyErr_Clear();
        return false;
    }
    return std::string_view(text, static_cast<size_t>(length)) == expected;
}

// A NumPy boolean scalar type: __module__ "numpy" and name "bool_" (NumPy 1) or "bool" (NumPy 2).
// Whatever fails while these are read only means "not NumPy".
bool is_numpy_bool(PyTypeObject* type) noexcept {
    PyObject* module_name = get(NAME_MODULE);
    if (!module_name) {
        PyErr_Clear();
        return false;
    }
    OwnedRef module(PyObject_GetAttr(reinterpret_cast<PyObject*>(type), module_name));
    if (!module) {
        PyErr_Clear();
        return false;
    }
    if (!str_equals(module.get(), "numpy")) return false;
    OwnedRef name(PyType_GetName(type));
    if (!name) {
        PyErr_Clear();
        return false;
    }
    return str_equals(name.get(), "bool_") || str_equals(name.get(), "bool");
}

}  // namespace

Status bind_arguments(const ArgumentSpec& spec, PyObject* const* args, Py_ssize_t nargs,
                      PyObject* kwnames, BoundArguments& slots) noexcept {
    size_t given = static_cast<size_t>(nargs);
    Status status = bind_positional(spec, args, given, slots);
    if (!status.ok()) return status;
    if (kwnames) {
        Py_ssize_t count = PyTuple_GET_SIZE(kwnames);
        for (Py_ssize_t i = 0; i < count; ++i) {
            status = bind_keyword(spec, PyTuple_GET_ITEM(kwnames, i), args[nargs + i], slots);
            if (!status.ok()) return status;
        }
    }
    return check_missing(spec, given, slots);
}

Status bind_tuple_and_dict(const ArgumentSpec& spec, PyObject* args, PyObject* kwargs,
                           BoundArguments& slots) noexcept {
    size_t given = static_cast<size_t>(PyTuple_GET_SIZE(args));
    // The item array itself: indexing it would assert on an empty tuple in debug interpreters.
    Status status = bind_positional(spec, PySequence_Fast_ITEMS(args), given, slots);
    if (!status.ok()) return status;
    if (kwargs) {
        // The dict can be the caller's own (functools.partial passes its keywords on as they are),
        // which other threads may change while it is walked when there is no interpreter lock.
        // Every value is held once bound, so only the walk itself needs the dict's lock.
#ifdef Py_GIL_DISABLED
        Py_BEGIN_CRITICAL_SECTION(kwargs);
#endif
        Py_ssize_t position = 0;
        PyObject* name;
        PyObject* value;
        while (status.ok() && PyDict_Next(kwargs, &position, &name, &value))
            status = bind_keyword(spec, name, value, slots);
#ifdef Py_GIL_DISABLED
        Py_END_CRITICAL_SECTION();
#endif
        if (!status.ok()) return status;
    }
    return check_missing(spec, given, slots);
}

Result<PyObject*> extract_object_hook(PyObject* slot) noexcept {
    if (!slot || slot == Py_None) return Result<PyObject*>(nullptr);
    // Identity, not a subtype test: only def and lambda functions qualify.
    if (Py_IS_TYPE(slot, &PyFunction_Type)) return Result<PyObject*>(static_cast<PyObject*>(slot));
    return PendingError::type_mismatch(Py_TYPE(slot), &PyFunction_Type);
}

Result<bool> extract_bool_option(PyObject* object) noexcept {
    // bool cannot be subclassed, so its instances are exactly these two.
    if (object == Py_True) return true;
    if (object == Py_False) return false;
    // Held: reading the type's __module__ may run Python code (a metaclass, a first use of an
    // interned name that lets other threads in), which could change the object's class and free
    // the old one.
    OwnedRef held = OwnedRef::borrow(reinterpret_cast<PyObject*>(Py_TYPE(object)));
    auto* type = reinterpret_cast<PyTypeObject*>(held.get());
    if (!is_numpy_bool(type)) return PendingError::type_mismatch(type, &PyBool_Type);
    inquiry truth = type->tp_as_number ? type->tp_as_number->nb_bool : nullptr;
    if (!truth) {
        PyErr_Format(PyExc_TypeError, "object of type '%S' does not define a '__bool__' conversion",
                     reinterpret_cast<PyObject*>(type));
        return fetch_pending();
    }
    int value = truth(object);
    if (value == 0) return false;
    if (value == 1) return true;
    return fetch_pending();
}

Result<size_t> extract_depth_limit(PyObject* object) noexcept {
    unsigned long long value;
    if (PyLong_Check(object)) {
        value = PyLong_AsUnsignedLongLong(object);
    } else {
        OwnedRef index(PyNumber_Index(object));
        if (!index) return fetch_pending();
        value = PyLong_AsUnsignedLongLong(index.get());
    }
    // All ones is also a valid 64-bit value; only a pending exception makes it a failure.
    if (value == ~0ULL && PyErr_Occurred()) return fetch_pending();
    if (value > SIZE_MAX) return PendingError::with_static(PyExc_OverflowError, OUT_OF_RANGE);
    if (value == 0) return PendingError::with_static(PyExc_ValueError, INVALID_ZERO);
    return static_cast<size_t>(value);
}

PendingError wrap_argument_error(std::string_view name, PendingError error) noexcept {
    PyObject* old = error.normalise();
    if (!Py_IS_TYPE(old, reinterpret_cast<PyTypeObject*>(PyExc_TypeError))) return error;
    OwnedRef message(PyUnicode_FromFormat("argument '%.*s': %S", static_cast<int>(name.size()), name.data(), old));
    if (!message) return fetch_pending();
    OwnedRef replacement(PyObject_CallOneArg(PyExc_TypeError, message.get()));
    if (!replacement) return fetch_pending();
    if (PyObject* cause = PyException_GetCause(old)) PyException_SetCause(replacement.get(), cause);
    return PendingError::captured(replacement.release());
}

Result<PyObject*> convert_object_hook(PyObject* slot) noexcept {
    Result<PyObject*> hook = extract_object_hook(slot);
    if (!hook.ok()) return wrap_argument_error("object_hook", hook.take_error());
    return hook;
}

Result<bool> convert_bool_option(std::string_view name, PyObject* slot, bool default_value) noexcept {
    if (!slot) return bool(default_value);
    Result<bool> value = extract_bool_option(slot);
    if (!value.ok()) return wrap_argument_error(name, value.take_error());
    return value;
}

Result<size_t> convert_depth_limit(std::string_view name, PyObject* slot) noexcept {
    if (!slot || slot == Py_None) return size_t{0};
    Result<size_t> value = extract_depth_limit(slot);
    if (!value.ok()) return wrap_argument_error(name, value.take_error());
    return value;
}

}  // namespace dralix
