#pragma once
// The one choice of vector instructions, made at compile time for the whole module and its native
// tests. The fast paths are written once, over the vocabulary of namespace simd: a 16-byte Block,
// its ByteMask, its 16- and 32-bit lane views and the few compound steps the scans need; each
// architecture implements it in a file of its own (simd/sse2.h, simd/neon.h). The scans test
// DRALIX_SIMD_BLOCK alone, never an architecture or the compiler's macros; without it they take
// their scalar road of 8-byte words (simd/words.h), which a portable build (DRALIX_PORTABLE, the
// CMake option of the same name) compiles on any machine, so an x86_64 build tests it too.
//
// Each compiler names the target its own way: GCC and Clang define __SSE2__ (on every x86_64
// target, and on 32-bit x86 when SSE2 is enabled) and __aarch64__ with __ARM_NEON; MSVC defines
// neither, but _M_X64 / _M_AMD64 (where SSE2 is part of the architecture) and _M_ARM64 (where
// NEON is, always little-endian). Testing only GCC's names would give an MSVC build the scalar
// road without a word.
#if !defined(DRALIX_PORTABLE)
#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#define DRALIX_SIMD_SSE2 1
#include "simd/sse2.h"
#elif (defined(__aarch64__) && defined(__ARM_NEON) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) || defined(_M_ARM64)
// Every aarch64 processor has NEON; the masks and lane layouts assume little-endian lanes.
#define DRALIX_SIMD_NEON 1
#include "simd/neon.h"
#endif
#endif

#if defined(DRALIX_SIMD_SSE2) || defined(DRALIX_SIMD_NEON)
#define DRALIX_SIMD_BLOCK 1
#endif
