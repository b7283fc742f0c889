#pragma once
// Kept apart from the interpreter's headers: hash_secret.cpp declares the interpreter's hash key
// itself, and some versions' headers declare the same name with a type of their own.

namespace dralix {

// The interpreter's process-wide hash key (its first sixteen bytes are the two 64-bit SipHash
// keys), or null when the interpreter does not export it.
const unsigned char* interpreter_hash_key() noexcept;

}  // namespace dralix
