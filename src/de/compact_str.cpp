#include "de/compact_str.h"

#include "module/ref.h"

namespace dralix {

void compact_str_init() noexcept {
#if DRALIX_ASCII_STR
    compact_str_detail::ready.store(false, std::memory_order_relaxed);
    const Py_UCS4 greatest[3] = {0xFF, 0xFFFF, 0x10FFFF};
    const int kinds[3] = {PyUnicode_1BYTE_KIND, PyUnicode_2BYTE_KIND, PyUnicode_4BYTE_KIND};
    for (int i = 0; i < 3; ++i) {
        OwnedRef sample(PyUnicode_New(2, greatest[i]));
        if (!sample) {
            PyErr_Clear();
            return;
        }
        PyObject* str = sample.get();
        auto* header = reinterpret_cast<PyCompactUnicodeObject*>(str);
        // A compact str of that width, not ASCII, its text right after the header and no UTF-8
        // form; nothing else is taken for granted.
        if (!PyUnicode_IS_COMPACT(str) || PyUnicode_IS_ASCII(str) || PyUnicode_KIND(str) != kinds[i] ||
            PyUnicode_DATA(str) != static_cast<void*>(header + 1) || PyUnicode_CHECK_INTERNED(str) ||
            header->utf8 != nullptr || header->utf8_length != 0)
            return;
        compact_str_detail::states[i] = header->_base.state;
    }
    compact_str_detail::ready.store(true, std::memory_order_release);
#endif
}

}  // namespace dralix
