#include "fragment/fragment.h"

#include <string_view>

#include "de/validate.h"
#include "module/arguments.h"
#include "module/once_cell.h"
#include "module/ref.h"

namespace dralix {

namespace {

OnceCell<PyTypeObject> type_cell;

constexpr std::string_view POSITIONAL[] = {"bytes"};
constexpr std::string_view KEYWORDS[] = {"validate", "depth_limit"};
// Slots: bytes, validate, depth_limit.
constexpr ArgumentSpec NEW_SPEC{"Fragment.__new__()", POSITIONAL, KEYWORDS};
static_assert(NEW_SPEC.slot_count() <= MAX_PARAMETERS);

constexpr char DOC[] =
    "Fragment(bytes, *, validate=True, depth_limit=None)\n--\n\n"
    "Create a JSON fragment from a bytes value that already holds encoded JSON.\n"
    "\n"
    "When serialization meets a fragment it emits the contents directly. This lets one\n"
    "JSON-encoded value be placed inside a structure that is serialized, without\n"
    "decoding and re-encoding it.\n"
    "\n"
    "By default the bytes value is validated, and an error is raised if it is not valid\n"
    "JSON; validate=False skips the check.\n"
    "\n"
    "depth_limit bounds how deeply the structure may nest when validation is on;\n"
    "exceeding it raises an error at once.";

// Construction order: binding, the bytes type, then validate and depth_limit (both converted
// whatever validate says), then the syntax check, and only then an instance.
Result<PyObject*> construct(PyTypeObject* type, PyObject* args, PyObject* kwargs) noexcept {
    BoundArguments slots;
    Status bound = bind_tuple_and_dict(NEW_SPEC, args, kwargs, slots);
    if (!bound.ok()) return bound.take_error();
    PyObject* bytes = slots[0];
    if (!PyType_HasFeature(Py_TYPE(bytes), Py_TPFLAGS_BYTES_SUBCLASS))
        return wrap_argument_error("bytes", PendingError::type_mismatch(Py_TYPE(bytes), &PyBytes_Type));
    Result<bool> validate = convert_bool_option("validate", slots[1], true);
    if (!validate.ok()) return validate.take_error();
    Result<size_t> depth_limit = convert_depth_limit("depth_limit", slots[2]);
    if (!depth_limit.ok()) return depth_limit.take_error();
    if (validate.value()) {
        // bytes are immutable, so what is checked here is what the Encoder copies later.
        const char* start = PyBytes_AsString(bytes);
        if (!start) return fetch_pending();
        Status valid = validate_json(reinterpret_cast<const unsigned char*>(start),
                                     static_cast<size_t>(PyBytes_Size(bytes)), depth_limit.value());
        if (!valid.ok()) return valid.take_error();
    }
    allocfunc alloc = type->tp_alloc ? type->tp_alloc : PyType_GenericAlloc;
    PyObject* self = alloc(type, 0);
    if (!self) return fetch_pending();
    reinterpret_cast<FragmentObject*>(self)->contents = Py_NewRef(bytes);
    return Result<PyObject*>(std::move(self));
}

PyObject* fragment_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) noexcept {
    Result<PyObject*> self = construct(type, args, kwargs);
    if (!self.ok()) {
        raise_pending(self.take_error());
        return nullptr;
    }
    return self.value();
}

// Instances of a heap type hold a reference to their type (taken by the allocator), which goes
// with the instance.
void fragment_dealloc(PyObject* self) noexcept {
    PyTypeObject* type = Py_TYPE(self);
    Py_CLEAR(reinterpret_cast<FragmentObject*>(self)->contents);
    type->tp_free(self);
    Py_DECREF(type);
}

PyType_Slot SLOTS[] = {
    {Py_tp_doc, const_cast<char*>(DOC)},
    {Py_tp_new, reinterpret_cast<void*>(fragment_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(fragment_dealloc)},
    {0, nullptr},
};

// Not a base type, and not tracked by the cyclic collector (a fragment holds nothing but a bytes
// object, which cannot take part in a cycle). Immutable like the built-in types it sits among: a
// heap type would otherwise let any code replace its constructor, or give it attributes it does
// not have, for every caller in the process.
PyType_Spec SPEC = {"builtins.Fragment", sizeof(FragmentObject), 0, Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE,
                    SLOTS};

}  // namespace

Result<PyTypeObject*> fragment_type_create() noexcept {
    return type_cell.get_or_init([]() noexcept -> Result<PyTypeObject*> {
        PyObject* type = PyType_FromSpec(&SPEC);
        if (!type) return fetch_pending();
        return Result<PyTypeObject*>(reinterpret_cast<PyTypeObject*>(type));
    });
}

PyTypeObject* fragment_type() noexcept { return type_cell.peek(); }

void fragment_type_forget() noexcept { type_cell.reset_after_finalize(); }

}  // namespace dralix
