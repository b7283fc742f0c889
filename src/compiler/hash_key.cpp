// The interpreter's hash key, `_Py_HashSecret`: the interpreter exports it, but its headers
// declare it only among the internal ones (3.13 on) or under a type this file would have to copy
// (3.12). Nothing here depends on its layout beyond the first sixteen bytes, which str_hash.cpp
// checks against the interpreter's own hashes before it trusts them; a key that is not found
// only means that the interpreter hashes every key itself, as it always may. Three roads:
//
// - ELF and Mach-O (GCC, Clang): a weak reference, resolved by the dynamic linker when the module
//   loads, null when no loaded object defines the name, so such an interpreter still loads the
//   module.
// - Windows: PE/COFF has no weak imports (a weak reference there is simply never resolved and
//   reads as null), but the interpreter's DLL exports the key as data. The DLL is the module that
//   holds the interpreter's functions, whatever its name (python312.dll, python313t.dll,
//   python314_d.dll, or the program itself when the interpreter is linked in statically), so it
//   is found from the address of one of them, and the key is looked up in its export table.
//   A name that is not exported gives null, never a stray address; so does a toolchain whose
//   imports go through a stub in this module, as the stub's module is this one.
// - Elsewhere, and in the build that forces every fallback (DRALIX_FORCE_FALLBACKS): the same
//   lookup by name at run time, through the dynamic linker's global scope, which is where the
//   weak reference would have been resolved too.
#include "compiler/hash_key.h"

#if defined(_WIN32)

#include <Python.h>

#include "compiler/win32.h"

namespace dralix {

const unsigned char* interpreter_hash_key() noexcept {
    HMODULE interpreter = nullptr;
    // The address of an imported function is its address in the interpreter's DLL; the reference
    // count is left alone, as the interpreter is loaded for as long as this module is.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&PyObject_Hash), &interpreter))
        return nullptr;
    return reinterpret_cast<const unsigned char*>(GetProcAddress(interpreter, "_Py_HashSecret"));
}

}  // namespace dralix

#else

#include "compiler/compiler.h"

#if defined(DRALIX_GNU_BUILTINS)

extern "C" {
__attribute__((weak, visibility("default"))) extern const unsigned char _Py_HashSecret[];
}

namespace dralix {

const unsigned char* interpreter_hash_key() noexcept { return _Py_HashSecret; }

}  // namespace dralix

#else

#include <dlfcn.h>

namespace dralix {

const unsigned char* interpreter_hash_key() noexcept {
    // Asked once, while the module initialises (de/str_hash.cpp); the interpreter defines the
    // name in the program or in a library the program loaded, both in the global scope.
    return static_cast<const unsigned char*>(dlsym(RTLD_DEFAULT, "_Py_HashSecret"));
}

}  // namespace dralix

#endif

#endif
