// Module initialisation: single-phase, bound to the first interpreter that imports it, created
// once per interpreter runtime. Nothing runs at unload: the module, the Fragment type and the
// interned names live until the runtime is finalised. An embedding application may then start a
// new runtime in the same process; by that time the old objects are gone, so every process-wide
// record is forgotten (not released) and the next import builds everything afresh.
#include <Python.h>

#include <atomic>
#include <cstdint>

#include "compiler/process_lock.h"
#include "de/ascii_str.h"
#include "de/compact_str.h"
#include "de/str_hash.h"
#include "fragment/fragment.h"
#include "module/docstrings.h"
#include "module/entry_points.h"
#include "module/interned.h"
#include "module/once_cell.h"
#include "module/pending_error.h"
#include "module/ref.h"

namespace dralix {

namespace {

constexpr char SUBINTERPRETERS_UNSUPPORTED[] =
    "dralix does not support sub-interpreters: it can only be imported in the interpreter that loaded it first";

// The functions are added as attributes after creation (registration order is the order of
// __all__), so the definition lists no methods.
PyModuleDef MODULE_DEFINITION = {
    PyModuleDef_HEAD_INIT,
    "dralix",
    "",  // an empty str as __doc__, not None
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

template <class F>
PyCFunction as_method(F* entry) noexcept {
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(entry));
}

// The interpreter keeps pointers into these records for the life of the function objects.
PyMethodDef FUNCTIONS[] = {
    {"loads", as_method(loads_entry), METH_FASTCALL | METH_KEYWORDS, LOADS_DOC},
    {"load", as_method(load_entry), METH_FASTCALL | METH_KEYWORDS, LOAD_DOC},
    {"loadb", as_method(loadb_entry), METH_FASTCALL | METH_KEYWORDS, LOADB_DOC},
    {"dumps", as_method(dumps_entry), METH_FASTCALL | METH_KEYWORDS, DUMPS_DOC},
    {"dumpb", as_method(dumpb_entry), METH_FASTCALL | METH_KEYWORDS, DUMPB_DOC},
    {"dump", as_method(dump_entry), METH_FASTCALL | METH_KEYWORDS, DUMP_DOC},
};

constexpr char NO_EXIT_FUNCTION[] =
    "dralix cannot register the function that forgets its objects when the interpreter is finalised "
    "(Py_AtExit has no room left)";

// ID of the interpreter that initialised the module first in the current runtime; -1 until then.
// While it is -1 every cell below is empty and forget_runtime is not registered. Set under
// runtime_guard together with that registration.
std::atomic<int64_t> first_interpreter{-1};
ProcessLock runtime_guard;

OnceCell<PyObject> module_cell;

// Registered with Py_AtExit when first_interpreter leaves -1; runs at the very end of
// Py_FinalizeEx, once the runtime and all its objects are gone, so it calls no Python API and
// releases nothing. Py_AtExit registrations end with the runtime, as these records now do.
void forget_runtime() noexcept {
    module_cell.reset_after_finalize();
    fragment_type_forget();
    forget_interned_names();
    first_interpreter.store(-1, std::memory_order_seq_cst);
}

// Appends `name` to the module's __all__ (created as an empty list on first use) and sets the
// attribute, so __all__ lists the public names in registration order.
Status add_attribute(PyObject* module, PyObject* name, PyObject* object) noexcept {
    Result<PyObject*> all_name = interned(NAME_ALL);
    if (!all_name.ok()) return all_name.take_error();
    OwnedRef all(PyObject_GetAttr(module, all_name.value()));
    if (!all) {
        PendingError error = fetch_pending();
        if (!PyErr_GivenExceptionMatches(normalise(error), PyExc_AttributeError)) return error;
        all = OwnedRef(PyList_New(0));
        if (!all) return fetch_pending();
        if (PyObject_SetAttr(module, all_name.value(), all.get()) < 0) return fetch_pending();
    } else if (!PyList_Check(all.get())) {
        return PendingError::type_mismatch(Py_TYPE(all.get()), &PyList_Type);
    }
    if (PyList_Append(all.get(), name) < 0) return fetch_pending();
    if (PyObject_SetAttr(module, name, object) < 0) return fetch_pending();
    return Status::success();
}

Status add_function(PyObject* module, PyMethodDef& definition) noexcept {
    OwnedRef module_name(PyModule_GetNameObject(module));
    if (!module_name) return fetch_pending();
    OwnedRef function(PyCMethod_New(&definition, module, module_name.get(), nullptr));
    if (!function) return fetch_pending();
    module_name.reset();
    Result<PyObject*> name_attribute = interned(NAME_NAME);
    if (!name_attribute.ok()) return name_attribute.take_error();
    OwnedRef name(PyObject_GetAttr(function.get(), name_attribute.value()));
    if (!name) return fetch_pending();
    if (!PyUnicode_Check(name.get())) return PendingError::type_mismatch(Py_TYPE(name.get()), &PyUnicode_Type);
    return add_attribute(module, name.get(), function.get());
}

Status register_attributes(PyObject* module) noexcept {
    for (PyMethodDef& definition : FUNCTIONS) {
        Status added = add_function(module, definition);
        if (!added.ok()) return added;
    }
    Result<PyTypeObject*> type = fragment_type_create();
    if (!type.ok()) return type.take_error();
    OwnedRef name(PyUnicode_FromStringAndSize("Fragment", 8));
    if (!name) return fetch_pending();
    return add_attribute(module, name.get(), reinterpret_cast<PyObject*>(type.value()));
}

// A failed attempt leaves the cell empty, so a later import in the same interpreter starts over.
Result<PyObject*> create_module() noexcept {
    OwnedRef module(PyModule_Create2(&MODULE_DEFINITION, 1013));
    if (!module) return fetch_pending();
#ifdef Py_GIL_DISABLED
    // Safe without the interpreter lock: the Encoder locks each list and dict while it reads it
    // (ser/container_lock.h), every other call reads only its own objects and immutable ones, and
    // the process-wide records are atomic or guarded.
    if (PyUnstable_Module_SetGIL(module.get(), Py_MOD_GIL_NOT_USED) < 0) return fetch_pending();
#endif
    // Before the module is published, so every decode sees these settled.
    str_hash_init();
    ascii_str_init();
    compact_str_init();
    Status registered = register_attributes(module.get());
    if (!registered.ok()) return registered.take_error();
    // Not a public name: set directly, so __all__ stays the list of the functions and the type.
    if (PyModule_AddStringConstant(module.get(), "__version__", DRALIX_VERSION) < 0) return fetch_pending();
    return Result<PyObject*>(module.release());
}

PyObject* initialise() noexcept {
    int64_t id = PyInterpreterState_GetID(PyInterpreterState_Get());
    if (id == -1) {
        raise_pending(fetch_pending());
        return nullptr;
    }
    // Bound to one interpreter: the module object, the type and the interned names are shared
    // process-wide records that belong to the first interpreter's object space.
    int64_t first = -1;
    // The guard keeps every other import from seeing the record set before the registration that
    // goes with it is made (or undone): an interpreter without the GIL, or with one of its own,
    // runs imports side by side.
    lock_detached(runtime_guard);
    if (first_interpreter.compare_exchange_strong(first, id, std::memory_order_seq_cst)) {
        // The first initialisation in this runtime, and nothing process-wide is filled yet.
        if (Py_AtExit(forget_runtime) < 0) {
            first_interpreter.store(-1, std::memory_order_seq_cst);
            runtime_guard.unlock();
            raise_pending(PendingError::with_static(PyExc_ImportError, NO_EXIT_FUNCTION));
            return nullptr;
        }
    }
    runtime_guard.unlock();
    if (first != -1 && first != id) {
        raise_pending(PendingError::with_static(PyExc_ImportError, SUBINTERPRETERS_UNSUPPORTED));
        return nullptr;
    }
    Result<PyObject*> module = module_cell.get_or_init(create_module);
    if (!module.ok()) {
        raise_pending(module.take_error());
        return nullptr;
    }
    return Py_NewRef(module.value());
}

}  // namespace

}  // namespace dralix

PyMODINIT_FUNC PyInit_dralix() { return dralix::initialise(); }
