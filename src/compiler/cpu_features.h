#pragma once
// The instruction-set extensions the module may use beyond its build's baseline, found at run
// time: a wheel for x86_64 must load on every x86_64 processor, whose baseline is SSE2, while a
// few steps run much faster with SSSE3's byte shuffle (every Intel processor since 2006, every
// AMD since 2011), AVX2's 32-byte vectors or AVX-512's byte compression (below). A function that
// uses an extension is marked with its DRALIX_TARGET_ macro and is called only when the matching
// cpu_has_ function says so; it is never inlined into code of the baseline, so nothing outside it
// ever executes an instruction the processor may lack.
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
#include <intrin.h>  // __cpuid, __cpuidex
#endif
#endif

// AVX2 (Intel since Haswell, AMD since Excavator): marked DRALIX_TARGET_AVX2 and reached only
// through cpu_has_avx2(), which also asks the operating system whether it saves the registers.
#if defined(DRALIX_SIMD_SSSE3)
#define DRALIX_SIMD_AVX2 1
#include <immintrin.h>
#if defined(__GNUC__) || defined(__clang__)
#define DRALIX_TARGET_AVX2 __attribute__((target("avx2")))
#else
#define DRALIX_TARGET_AVX2
#endif
#endif

// AVX-512 with byte permutes and compression (F, BW, VBMI, VBMI2; and BMI1, BMI2): Intel since
// Ice Lake, AMD since Zen 4. Its functions are marked DRALIX_TARGET_AVX512 and reached only
// through cpu_has_avx512_vbmi2(), which also asks the operating system whether it saves the
// registers. DRALIX_NO_AVX512 makes it answer no, so that a build on a processor with AVX-512
// runs and tests what one without it runs.
#if defined(DRALIX_SIMD_SSSE3) && (defined(__x86_64__) || defined(_M_X64) || defined(_M_AMD64))
#define DRALIX_SIMD_AVX512 1
#include <immintrin.h>
#if defined(__GNUC__) || defined(__clang__)
#define DRALIX_TARGET_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vbmi2,bmi,bmi2,popcnt")))
#else
#define DRALIX_TARGET_AVX512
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
inline bool answer(std::atomic<int>& known, bool (*read)() noexcept) noexcept {
    int value = known.load(std::memory_order_relaxed);
    if (value < 0) {
        value = read() ? 1 : 0;
        known.store(value, std::memory_order_relaxed);
    }
    return value != 0;
}

inline std::atomic<int> ssse3_known{-1};

inline bool read_avx2() noexcept {
#if defined(DRALIX_FORCE_FALLBACKS)
    return false;
#elif defined(__GNUC__) || defined(__clang__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
    if (!(ecx & (1u << 27)) || !(ecx & (1u << 28))) return false;  // OSXSAVE, AVX
    unsigned xcr0_low = 0, xcr0_high = 0;
    __asm__("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
    (void)xcr0_high;
    if ((xcr0_low & 0x6) != 0x6) return false;  // the vector registers saved in full
    if (__get_cpuid_max(0, nullptr) < 7) return false;
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    return (ebx & (1u << 5)) != 0;
#else
    int info[4] = {0, 0, 0, 0};
    __cpuid(info, 1);
    if (!(info[2] & (1 << 27)) || !(info[2] & (1 << 28))) return false;
    if ((_xgetbv(0) & 0x6) != 0x6) return false;
    __cpuid(info, 0);
    if (info[0] < 7) return false;
    __cpuidex(info, 7, 0);
    return (info[1] & (1 << 5)) != 0;
#endif
}

inline std::atomic<int> avx2_known{-1};

#if defined(DRALIX_SIMD_AVX512)
inline bool read_avx512() noexcept {
#if defined(DRALIX_FORCE_FALLBACKS) || defined(DRALIX_NO_AVX512)
    return false;
#elif defined(__GNUC__) || defined(__clang__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
    if (!(ecx & (1u << 27))) return false;  // OSXSAVE: xgetbv may be asked
    unsigned xcr0_low = 0, xcr0_high = 0;
    __asm__("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
    (void)xcr0_high;
    // The operating system saves the vector registers in full and the mask registers.
    if ((xcr0_low & 0xE6) != 0xE6) return false;
    if (__get_cpuid_max(0, nullptr) < 7) return false;
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    const bool f = ebx & (1u << 16), bw = ebx & (1u << 30), bmi1 = ebx & (1u << 3), bmi2 = ebx & (1u << 8);
    const bool vbmi = ecx & (1u << 1), vbmi2 = ecx & (1u << 6);
    return f && bw && bmi1 && bmi2 && vbmi && vbmi2;
#else
    int info[4] = {0, 0, 0, 0};
    __cpuid(info, 1);
    if (!(info[2] & (1 << 27))) return false;
    if ((_xgetbv(0) & 0xE6) != 0xE6) return false;
    __cpuid(info, 0);
    if (info[0] < 7) return false;
    __cpuidex(info, 7, 0);
    return (info[1] & (1 << 16)) && (info[1] & (1 << 30)) && (info[1] & (1 << 3)) && (info[1] & (1 << 8)) &&
           (info[2] & (1 << 1)) && (info[2] & (1 << 6));
#endif
}

inline std::atomic<int> avx512_known{-1};
#endif

}  // namespace cpu_detail

inline bool cpu_has_ssse3() noexcept { return cpu_detail::answer(cpu_detail::ssse3_known, cpu_detail::read_ssse3); }

inline bool cpu_has_avx2() noexcept { return cpu_detail::answer(cpu_detail::avx2_known, cpu_detail::read_avx2); }

#if defined(DRALIX_SIMD_AVX512)
inline bool cpu_has_avx512_vbmi2() noexcept {
    return cpu_detail::answer(cpu_detail::avx512_known, cpu_detail::read_avx512);
}
#endif
#endif

}  // namespace dralix
