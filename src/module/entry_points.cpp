#include "module/entry_points.h"

#include <string_view>

#include "de/decode.h"
#include "module/arguments.h"
#include "module/interned.h"
#include "module/pending_error.h"
#include "module/ref.h"
#include "ser/no_walk.h"
#include "ser/result.h"
#include "ser/serialize.h"

namespace dralix {

namespace {

constexpr std::string_view DUMP_POSITIONAL[] = {"value", "file"};
constexpr std::string_view DUMP_KEYWORDS[] = {"object_hook", "check_circular"};
constexpr std::string_view LOAD_JSON[] = {"json"};
constexpr std::string_view LOAD_FILE[] = {"file"};
constexpr std::string_view LOAD_KEYWORDS[] = {"object_hook", "depth_limit"};

// Slots: value, [file,] object_hook, check_circular.
constexpr ArgumentSpec DUMPS{"dumps()", std::span(DUMP_POSITIONAL, 1), DUMP_KEYWORDS};
constexpr ArgumentSpec DUMPB{"dumpb()", std::span(DUMP_POSITIONAL, 1), DUMP_KEYWORDS};
constexpr ArgumentSpec DUMP{"dump()", DUMP_POSITIONAL, DUMP_KEYWORDS};
// Slots: json or file, object_hook, depth_limit.
constexpr ArgumentSpec LOADS{"loads()", LOAD_JSON, LOAD_KEYWORDS};
constexpr ArgumentSpec LOADB{"loadb()", LOAD_JSON, LOAD_KEYWORDS};
constexpr ArgumentSpec LOAD{"load()", LOAD_FILE, LOAD_KEYWORDS};

static_assert(DUMP.slot_count() <= MAX_PARAMETERS && LOAD.slot_count() <= MAX_PARAMETERS);

PyObject* fail(PendingError&& error) noexcept {
    raise_pending(error);
    return nullptr;
}

// Encodes `value` with the options in `option_slots` (object_hook, check_circular) into a str or
// bytes result. Everything here is held by the call's BoundArguments.
Result<OwnedRef> encode(PyObject* value, PyObject* const* option_slots, Output output) noexcept {
    Result<PyObject*> hook = convert_object_hook(option_slots[0]);
    if (!hook.ok()) return hook.take_error();
    Result<bool> check_circular = convert_bool_option("check_circular", option_slots[1], true);
    if (!check_circular.ok()) return check_circular.take_error();
    return serialize(value, hook.value(), check_circular.value(), output);
}

PyObject* encode_entry(const ArgumentSpec& spec, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                       Output output) noexcept {
    if (nargs == 1 && kwnames == nullptr) {
        // The usual call, the value alone: nothing to bind or convert, every option at its default.
        bool handled;
        PyObject* text = encode_without_walk(args[0], output, &handled);
        if (handled) return text;  // null only with the interpreter's MemoryError set
        // The walk can run Python code (a long int's conversion, a finaliser), which may drop the
        // caller's reference; none ran before this point.
        OwnedRef value = OwnedRef::borrow(args[0]);
        Result<OwnedRef> result = serialize(value.get(), nullptr, true, output);
        if (!result.ok()) return fail(result.take_error());
        return result.take().release();
    }
    BoundArguments slots;
    Status bound = bind_arguments(spec, args, nargs, kwnames, slots);
    if (!bound.ok()) return fail(bound.take_error());
    Result<OwnedRef> result = encode(slots[0], slots.begin() + 1, output);
    if (!result.ok()) return fail(result.take_error());
    return result.take().release();
}

struct DecodeOptions {
    PyObject* object_hook;  // borrowed from the call's BoundArguments; null when absent
    size_t depth_limit;     // 0: no limit
};

// The decoding options from their slots (object_hook, depth_limit), in the order they are checked.
Result<DecodeOptions> convert_decode_options(PyObject* const* option_slots) noexcept {
    Result<PyObject*> hook = convert_object_hook(option_slots[0]);
    if (!hook.ok()) return hook.take_error();
    Result<size_t> depth_limit = convert_depth_limit("depth_limit", option_slots[1]);
    if (!depth_limit.ok()) return depth_limit.take_error();
    return DecodeOptions{hook.value(), depth_limit.value()};
}

PyObject* decoded(Result<OwnedRef>&& value) noexcept {
    if (!value.ok()) return fail(value.take_error());
    return value.take().release();
}

PyObject* decode_entry(const ArgumentSpec& spec, PyObject* const* args, Py_ssize_t nargs,
                       PyObject* kwnames) noexcept {
    if (nargs == 1 && !kwnames) {
        // The usual call, the document alone: nothing to bind, every option at its default. The
        // Decoder reads the input in place while it may run Python code (a long int's conversion,
        // a finaliser), so the input is held for the call.
        OwnedRef input = OwnedRef::borrow(args[0]);
        return decoded(decode(input.get(), nullptr, 0));
    }
    BoundArguments slots;
    Status bound = bind_arguments(spec, args, nargs, kwnames, slots);
    if (!bound.ok()) return fail(bound.take_error());
    Result<DecodeOptions> options = convert_decode_options(slots.begin() + 1);
    if (!options.ok()) return fail(options.take_error());
    return decoded(decode(slots[0], options.value().object_hook, options.value().depth_limit));
}

}  // namespace

PyObject* dumps_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    return encode_entry(DUMPS, args, nargs, kwnames, Output::Str);
}

PyObject* dumpb_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    return encode_entry(DUMPB, args, nargs, kwnames, Output::Bytes);
}

// Encodes completely before `file` is touched, then makes exactly one write call with a str, so
// nothing write does can change the text and a failed encoding writes nothing.
PyObject* dump_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    BoundArguments slots;
    Status bound = bind_arguments(DUMP, args, nargs, kwnames, slots);
    if (!bound.ok()) return fail(bound.take_error());
    PyObject* file = slots[1];
    Result<OwnedRef> text = encode(slots[0], slots.begin() + 2, Output::Str);
    if (!text.ok()) return fail(text.take_error());
    Result<PyObject*> write = interned(NAME_WRITE);
    if (!write.ok()) return fail(write.take_error());
    PyObject* call[2] = {file, text.value().get()};
    OwnedRef written(PyObject_VectorcallMethod(write.value(), call, 2 | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr));
    // The count write returns is not looked at: the whole text went in one call.
    if (!written) return fail(fetch_pending());
    Py_RETURN_NONE;
}

PyObject* loads_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    return decode_entry(LOADS, args, nargs, kwnames);
}

PyObject* loadb_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    return decode_entry(LOADB, args, nargs, kwnames);
}

// Options are checked before the file is touched; then exactly one read() whose result must be a
// str or bytes holding the whole document.
PyObject* load_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    BoundArguments slots;
    Status bound = bind_arguments(LOAD, args, nargs, kwnames, slots);
    if (!bound.ok()) return fail(bound.take_error());
    Result<DecodeOptions> options = convert_decode_options(slots.begin() + 1);
    if (!options.ok()) return fail(options.take_error());
    Result<PyObject*> read = interned(NAME_READ);
    if (!read.ok()) return fail(read.take_error());
    PyObject* call[1] = {slots[0]};
    OwnedRef document(PyObject_VectorcallMethod(read.value(), call, 1 | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr));
    if (!document) return fail(fetch_pending());
    return decoded(decode(document.get(), options.value().object_hook, options.value().depth_limit));
}

}  // namespace dralix
