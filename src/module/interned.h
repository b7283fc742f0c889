#pragma once
// Process-wide interned attribute and method names, created once on first use and never released,
// so no call creates a string to look up a method or attribute.
#include <Python.h>

#include "module/once_cell.h"

namespace dralix {

struct InternedName {
    const char* text;
    OnceCell<PyObject> cell{};
};

extern InternedName NAME_ALL;       // "__all__"
extern InternedName NAME_NAME;      // "__name__"
extern InternedName NAME_WRITE;     // "write"
extern InternedName NAME_READ;      // "read"
extern InternedName NAME_MODULE;    // "__module__"
extern InternedName NAME_ADD_NOTE;  // "add_note"

// The interned str, borrowed from the cell; null with an exception set if it cannot be created.
PyObject* get(InternedName& name) noexcept;

// The same as a result: the interned str (borrowed) or the failure to create it.
Result<PyObject*> interned(InternedName& name) noexcept;

// Empties every cell without releasing its str; only after the interpreter that made them has
// been finalised (see OnceCell::reset_after_finalize).
void forget_interned_names() noexcept;

}  // namespace dralix
