#include "module/interned.h"

namespace dralix {

InternedName NAME_ALL{"__all__"};
InternedName NAME_NAME{"__name__"};
InternedName NAME_WRITE{"write"};
InternedName NAME_READ{"read"};
InternedName NAME_MODULE{"__module__"};
InternedName NAME_ADD_NOTE{"add_note"};

PyObject* get(InternedName& name) noexcept {
    PyObject* value = name.value.load(std::memory_order_acquire);
    if (value) return value;
    // Every caller holds the interpreter lock, so the check and the store cannot interleave.
    value = PyUnicode_InternFromString(name.text);
    if (!value) return nullptr;
    name.value.store(value, std::memory_order_release);
    return value;
}

}  // namespace dralix
