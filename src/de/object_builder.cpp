#include "de/object_builder.h"

#include <cstring>

#include "compiler/compiler.h"

namespace dralix {

Step ObjectBuilder::big_integer(const unsigned char* text, size_t length, Value& out) noexcept {
    // PyLong_FromString wants a NUL-terminated text; the input has none where the number ends.
    size_t bytes;
    if (add_overflow(length, size_t{1}, &bytes) || bytes > MAX_ALLOCATION)
        return ParseErrorKind::NoMemory;
    char* copy = static_cast<char*>(PyMem_Malloc(bytes));
    if (!copy) return ParseErrorKind::NoMemory;
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    // Long texts are converted by Python code of the interpreter's.
    PyObject* value = pause_.around_python_call([copy] { return PyLong_FromString(copy, nullptr, 10); });
    PyMem_Free(copy);
    if (!value) return ParseErrorKind::PythonError;
    out = OwnedRef(value);
    return Step::ok();
}

Step ObjectBuilder::close_array(Frame& frame, Value& out) noexcept {
    size_t start = frame.items_start;
    size_t count = items_.size() - start;
    counted();
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(count));
    if (!list) {
        release_items(start);
        return ParseErrorKind::PythonError;
    }
    // The list takes over the item references as they are (count >= 1: an empty array opens no
    // frame).
    std::memcpy(reinterpret_cast<PyListObject*>(list)->ob_item, items_.data() + start, count * sizeof(PyObject*));
    items_.truncate(start);
    out = OwnedRef(list);
    return Step::ok();
}

Step ObjectBuilder::close_object(Frame& frame, Value& out) noexcept {
#if DRALIX_KEY_HASHES
    key_hashes_.arm();
#endif
    OwnedRef dict(frame.dict);
    frame.dict = nullptr;
    if (!hook_) {
        out = std::move(dict);
        return Step::ok();
    }
    PyObject* result = pause_.around_python_call([&] { return PyObject_CallOneArg(hook_, dict.get()); });
    // A hook that keeps no reference lets the dict go now.
    dict.reset();
    return created(result, out);
}

}  // namespace dralix
