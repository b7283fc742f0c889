#pragma once
// Reading a list or dict that other threads may change at the same moment.
//
// With the interpreter lock, nothing changes a container while the Encoder reads it without
// running Python code. A free-threaded interpreter has no such lock: there a read of a list's item
// array, or a dict iteration step, is made inside the container's own critical section, the one
// its methods take to change it. The interpreter lets go of a critical section whenever its thread
// might block (waiting for another lock, running Python code), so the Encoder calls nothing that
// can block while it holds one, and takes a strong reference to any item it uses after letting go.
// On builds with the interpreter lock all of this compiles to nothing.
#include <Python.h>

namespace dralix {

#ifdef Py_GIL_DISABLED
inline constexpr bool FREE_THREADED = true;

class ContainerLock {
public:
    // Locks `container`, or nothing when it is null (a tuple, which never changes).
    explicit ContainerLock(PyObject* container) noexcept : locked_(container != nullptr) {
        if (locked_) PyCriticalSection_Begin(&section_, container);
    }
    ContainerLock(const ContainerLock&) = delete;
    ContainerLock& operator=(const ContainerLock&) = delete;
    ~ContainerLock() {
        if (locked_) PyCriticalSection_End(&section_);
    }

private:
    PyCriticalSection section_;
    bool locked_;
};
#else
inline constexpr bool FREE_THREADED = false;

class ContainerLock {
public:
    explicit ContainerLock(PyObject*) noexcept {}
    ContainerLock(const ContainerLock&) = delete;
    ContainerLock& operator=(const ContainerLock&) = delete;
};
#endif

// Whether a str's UTF-8 text can be had while a container is locked. A compact ASCII str is its
// own UTF-8 text; any other str may need its UTF-8 form made first, under the str's own lock,
// which can wait for another thread and so let go of the container's.
inline bool utf8_without_lock(PyObject* str) noexcept {
    if constexpr (FREE_THREADED) return PyUnicode_IS_COMPACT_ASCII(str);
    return true;
}

}  // namespace dralix
