// The interpreter's hash key, read without its headers: they declare it only among the internal
// ones (3.13 on) or under a type this file would have to copy (3.12), which is why nothing here
// includes them. The reference is weak, so an interpreter that does not export the name still
// loads the module (which then leaves hashing to
// the interpreter), and nothing here depends on its layout beyond the first sixteen bytes, which
// str_hash.cpp checks against the interpreter's own hashes before it trusts them.
#include "de/hash_secret.h"

extern "C" {
__attribute__((weak, visibility("default"))) extern const unsigned char _Py_HashSecret[];
}

namespace dralix {

const unsigned char* interpreter_hash_key() noexcept { return _Py_HashSecret; }

}  // namespace dralix
