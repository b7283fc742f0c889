/*
 * Creates the str object for each of a fixed set of names on first use and keeps it in that name's
 * cell for later calls. interned hands a failure back as a Result, while get builds on it and
 * raises the error instead.
 */
#include "module/interned.h"

#include <cstring>

namespace dralix {

InternedName NAME_ALL{"__all__"};
InternedName NAME_NAME{"__name__"};
InternedName NAME_WRITE{"write"};
InternedName NAME_READ{"read"};
InternedName NAME_MODULE{"__module__"};
InternedName NAME_ADD_NOTE{"add_note"};

namespace {

// A new name must be listed here too, or forget_interned_names will not reset its cell.
InternedName* const ALL_NAMES[] = {&NAME_ALL, &NAME_NAME, &NAME_WRITE, &NAME_READ, &NAME_MODULE, &NAME_ADD_NOTE};

}  // namespace

Result<PyObject*> interned(InternedName& name) noexcept {
    return name.cell.get_or_init([&name]() noexcept -> Result<PyObject*> {
        PyObject* value =
            PyUnicode_FromStringAndSize(name.text, static_cast<Py_ssize_t>(std::strlen(name.text)));
        if (!value) return fetch_pending();
        // Interning may swap in an equal str that already exists; the cell keeps whichever it is.
        PyUnicode_InternInPlace(&value);
        return Result<PyObject*>(std::move(value));
    });
}

// A null return means the exception has already been raised, so the caller only has to pass the
// failure on.
PyObject* get(InternedName& name) noexcept {
    if (PyObject* value = name.cell.peek()) return value;
    Result<PyObject*> value = interned(name);
    if (!value.ok()) {
        value.error().raise();
        return nullptr;
    }
    return value.value();
}

void forget_interned_names() noexcept {
    for (InternedName* name : ALL_NAMES) name->cell.reset_after_finalize();
}

}  // namespace dralix
