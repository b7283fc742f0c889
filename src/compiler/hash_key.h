#pragma once
// Kept apart from the interpreter's headers: hash_key.cpp declares the interpreter's hash key
// itself on most roads, and some versions' headers declare the same name with a type of their own.

namespace dralix {

// The interpreter's process-wide hash key (its first sixteen bytes are the two 64-bit SipHash
// keys), or null when it cannot be found. Found is not trusted: de/str_hash.cpp checks the key
// against the interpreter's own hashes before it uses it.
const unsigned char* interpreter_hash_key() noexcept;

}  // namespace dralix
