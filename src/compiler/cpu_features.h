#pragma once
// The instruction-set extensions the module may use beyond its build's baseline, found at run
// time: a wheel for x86_64 must load on every x86_64 processor, whose baseline is SSE2, while a
// few steps run much faster with SSSE3's byte shuffle (every Intel processor since 2006, every
// AMD since 2011). A function that uses an extension is marked with its DRALIX_TARGET_ macro and
// is called only when the matching cpu_has_ function says so; it is never inlined into code of
// the baseline, so nothing outside it ever executes an instruction the processor may lack.
//
// Part of the compiler layer (compiler/compiler.h): GCC and Clang read the processor through
// <cpuid.h> and mark functions with the target attribute; MSVC reads it through __cpuid and needs
// no marking, its intrinsics being always available. DRALIX_FORCE_FALLBACKS takes the plain road,
// which knows of no extension, so the fallback build runs and tests the baseline's code on this
// machine too. DRALIX_SIMD_SSSE3 is defined where the shuffle code can be compiled at all.
#include <atomic>

#include "compiler/compiler.h"
#include "simd/instruction_set.h"

#if defined(DRALIX_SIMD_SSE2) && (defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_AMD64)) && \
    (defined(__GNUC__) || defined(__clang__) || defined(_MSC_VER))
#define DRALIX_SIMD_SSSE3 1
#include <tmmintrin.h>
#if defined(__GNUC__) || defined(__clang__)
#define DRALIX_TARGET_SSSE3 __attribute__((target("ssse3")))
#if !defined(DRALIX_FORCE_FALLBACKS)
#include <cpuid.h>
#endif
#else
#define DRALIX_TARGET_SSSE3
#endif
#endif

namespace dralix {

#if defined(DRALIX_SIMD_SSSE3)
namespace cpu_detail {

inline bool read_ssse3() noexcept {
#if defined(DRALIX_FORCE_FALLBACKS)
    return false;
#elif defined(__GNUC__) || defined(__clang__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
    return (ecx & (1u << 9)) != 0;
#else
    int info[4] = {0, 0, 0, 0};
    __cpuid(info, 1);
    return (info[2] & (1 << 9)) != 0;
#endif
}

// Read at the first call; the answer cannot change while the process runs, so threads that race
// to read it first store the same value. (A function's static would cost a guard from the C++
// runtime, which the module does not link.)
inline std::atomic<int> ssse3_known{-1};

}  // namespace cpu_detail

inline bool cpu_has_ssse3() noexcept {
    int known = cpu_detail::ssse3_known.load(std::memory_order_relaxed);
    if (known < 0) {
        known = cpu_detail::read_ssse3() ? 1 : 0;
        cpu_detail::ssse3_known.store(known, std::memory_order_relaxed);
    }
    return known != 0;
}
#endif

}  // namespace dralix
