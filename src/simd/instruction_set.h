#pragma once
// The one choice of vector instructions, made at compile time for the whole module and its native
// tests: every fast path tests DRALIX_SIMD_SSE2, never the compiler's own macro, so a portable
// build (DRALIX_PORTABLE, the CMake option of the same name) compiles the scalar formulations on
// any machine and an x86_64 build can test them.
#if defined(__SSE2__) && !defined(DRALIX_PORTABLE)
#define DRALIX_SIMD_SSE2 1
#include <emmintrin.h>
#endif
