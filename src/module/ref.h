#pragma once
// Owning handle for one strong reference. Raw `PyObject*` in this code base is always borrowed;
// anything owned lives in an OwnedRef until it is handed over with release().
#include <Python.h>

namespace dralix {

class OwnedRef {
public:
    OwnedRef() noexcept = default;
    // Takes over a new reference (the usual result of a C API call); null is allowed.
    explicit OwnedRef(PyObject* steal) noexcept : p_(steal) {}
    // Takes a new reference of its own to a borrowed object.
    static OwnedRef borrow(PyObject* borrowed) noexcept {
        Py_XINCREF(borrowed);
        return OwnedRef(borrowed);
    }

    OwnedRef(const OwnedRef&) = delete;
    OwnedRef& operator=(const OwnedRef&) = delete;
    OwnedRef(OwnedRef&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
    OwnedRef& operator=(OwnedRef&& other) noexcept {
        if (this != &other) {
            PyObject* old = p_;
            p_ = other.p_;
            other.p_ = nullptr;
            Py_XDECREF(old);
        }
        return *this;
    }
    ~OwnedRef() { Py_XDECREF(p_); }

    PyObject* get() const noexcept { return p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }
    // Hands the reference to the caller, who becomes its owner.
    [[nodiscard]] PyObject* release() noexcept {
        PyObject* p = p_;
        p_ = nullptr;
        return p;
    }
    void reset() noexcept {
        PyObject* old = p_;
        p_ = nullptr;
        Py_XDECREF(old);
    }

private:
    PyObject* p_ = nullptr;
};

}  // namespace dralix
