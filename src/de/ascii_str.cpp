#include "de/ascii_str.h"

#include "module/ref.h"

namespace dralix {

void ascii_str_init() noexcept {
#if DRALIX_ASCII_STR
    ascii_str_detail::ready.store(false, std::memory_order_relaxed);
    OwnedRef sample(PyUnicode_New(2, 127));
    if (!sample) {
        PyErr_Clear();
        return;
    }
    auto* header = reinterpret_cast<PyASCIIObject*>(sample.get());
    // A compact ASCII str, its text right after the header; nothing else is taken for granted.
    if (!PyUnicode_IS_COMPACT_ASCII(sample.get()) || PyUnicode_KIND(sample.get()) != PyUnicode_1BYTE_KIND ||
        PyUnicode_DATA(sample.get()) != static_cast<void*>(header + 1) || PyUnicode_CHECK_INTERNED(sample.get()))
        return;
    ascii_str_detail::state = header->state;
    ascii_str_detail::ready.store(true, std::memory_order_release);
#endif
}

}  // namespace dralix
