#pragma once
// Argument binding and option conversion shared by the six module functions and the Fragment
// constructor. Binding reads the caller's arguments in place and holds each bound one by a
// reference of the call's own (BoundArguments).
#include <Python.h>

#include <cstddef>
#include <span>
#include <string_view>

#include "module/pending_error.h"

namespace dralix {

// No callable of the module has more parameters than this; entry points size their slot arrays
// with it.
inline constexpr size_t MAX_PARAMETERS = 4;

// The bound arguments of one call, one slot per parameter, each holding a strong reference until
// the call returns. The caller's own references are not enough: a vectorcall caller may let go of
// its argument array while Python code runs inside the call (functools.partial does when its state
// is replaced; so may any C caller), and an option's __index__, __bool__ or __module__, a hook, a
// file's read or write, the interpreter's conversion of a long int or a finaliser all run such
// code. So nothing a call uses is borrowed from its caller.
class BoundArguments {
public:
    BoundArguments() noexcept = default;
    BoundArguments(const BoundArguments&) = delete;
    BoundArguments& operator=(const BoundArguments&) = delete;
    ~BoundArguments() {
        for (PyObject* held : slots_) Py_XDECREF(held);
    }

    // Borrowed from this holder, so valid until the call returns; null when not given.
    PyObject* operator[](size_t slot) const noexcept { return slots_[slot]; }
    PyObject* const* begin() const noexcept { return slots_; }
    // An empty slot only: binding fails before a slot could be filled twice.
    void fill(size_t slot, PyObject* value) noexcept { slots_[slot] = Py_NewRef(value); }

private:
    PyObject* slots_[MAX_PARAMETERS] = {};
};

// One callable's parameters. Positional parameters are all required and may also be given by
// keyword; keyword-only parameters are all optional. Slots are numbered positional first, then
// keyword-only, each in declaration order.
struct ArgumentSpec {
    std::string_view display_name;  // "dumps()", "Fragment.__new__()"
    std::span<const std::string_view> positional;
    std::span<const std::string_view> keyword_only;

    constexpr size_t slot_count() const noexcept { return positional.size() + keyword_only.size(); }
    constexpr std::string_view slot_name(size_t slot) const noexcept {
        return slot < positional.size() ? positional[slot] : keyword_only[slot - positional.size()];
    }
};

// Binds a vectorcall argument array (`nargs` positional values followed by one value per name in
// `kwnames`) into the empty `slots`.
// Fails with the TypeError of the first binding fault: too many positional arguments, then each
// keyword in order (multiple values, unexpected keyword), then missing positional arguments.
Status bind_arguments(const ArgumentSpec& spec, PyObject* const* args, Py_ssize_t nargs,
                      PyObject* kwnames, BoundArguments& slots) noexcept;

// The same rules for a constructor's argument tuple and keyword dict (or null); the dict is walked
// in its own order.
Status bind_tuple_and_dict(const ArgumentSpec& spec, PyObject* args, PyObject* kwargs,
                           BoundArguments& slots) noexcept;

// object_hook: null for an empty slot or None, else the object itself when its type is exactly the
// interpreter's function type; anything else is a TypeError naming 'function'.
Result<PyObject*> extract_object_hook(PyObject* slot) noexcept;

// The boolean rule: True and False, or a NumPy boolean scalar converted through its truth slot.
// NumPy is recognised by its type's __module__ and name and is never imported.
Result<bool> extract_bool_option(PyObject* object) noexcept;

// The positive-size rule: an int, or anything with __index__, that fits size_t and is not zero.
Result<size_t> extract_depth_limit(PyObject* object) noexcept;

// Rewords a TypeError (exactly that class) as "argument 'NAME': " + str(error), keeping its
// __cause__; every other exception passes through as it is.
PendingError wrap_argument_error(std::string_view name, PendingError error) noexcept;

// Conversions as the entry points apply them: defaults for empty slots, failures reworded with the
// parameter's name.
Result<PyObject*> convert_object_hook(PyObject* slot) noexcept;
Result<bool> convert_bool_option(std::string_view name, PyObject* slot, bool default_value) noexcept;
// An empty slot and None give 0, meaning no limit.
Result<size_t> convert_depth_limit(std::string_view name, PyObject* slot) noexcept;

}  // namespace dralix
