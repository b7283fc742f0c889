#pragma once
// Everything the code takes from a particular compiler, in one place: inlining hints, a 128-bit
// unsigned integer and the 64 x 64 -> 128-bit product, overflow-checked arithmetic, bit counts,
// byte swaps and a prefetch hint. The code above calls these names and never spells a builtin or
// an intrinsic.
//
// Each facility has up to three roads, chosen by the compiler's own macros (never by the operating
// system): GCC and Clang's builtins and native 128-bit type, MSVC's intrinsics, and plain C++
// that any compiler takes. DRALIX_FORCE_FALLBACKS (the CMake option of the same name) makes every
// facility take the plain road on any compiler, so this machine builds and tests the code that
// MSVC and unknown compilers run; tests/native/test_compiler.cpp compares the roads.
//
// The process lock (compiler/process_lock.h) and the interpreter's hash key
// (compiler/hash_key.h) belong to the same layer; they are kept out of this header because they
// depend on the platform's system headers.
#include <cassert>
#include <concepts>
#include <cstdint>
#include <limits>

#if !defined(DRALIX_FORCE_FALLBACKS) && (defined(__GNUC__) || defined(__clang__))
#define DRALIX_GNU_BUILTINS 1
#elif !defined(DRALIX_FORCE_FALLBACKS) && defined(_MSC_VER)
#define DRALIX_MSVC_INTRINSICS 1
#include <intrin.h>
#include <stdlib.h>  // _byteswap_ulong, _byteswap_uint64
#endif
#if !defined(DRALIX_FORCE_FALLBACKS) && defined(__SIZEOF_INT128__)
#define DRALIX_NATIVE_INT128 1
#endif

// DRALIX_FORCE_INLINE replaces `inline` where a function must be inlined whatever the compiler's
// cost model says (the hot paths measured with callgrind); DRALIX_NEVER_INLINE keeps a slow or
// rare path out of its callers; DRALIX_COLD also marks it unlikely. The plain road gives plain
// `inline` and nothing: the hints change speed, never meaning.
#if defined(DRALIX_GNU_BUILTINS)
#define DRALIX_FORCE_INLINE [[gnu::always_inline]] inline
#define DRALIX_NEVER_INLINE [[gnu::noinline]]
#define DRALIX_COLD [[gnu::cold]]
#elif defined(DRALIX_MSVC_INTRINSICS)
// __forceinline includes inline (MSVC warns when both are written).
#define DRALIX_FORCE_INLINE __forceinline
#define DRALIX_NEVER_INLINE __declspec(noinline)
#define DRALIX_COLD
#else
#define DRALIX_FORCE_INLINE inline
#define DRALIX_NEVER_INLINE
#define DRALIX_COLD
#endif

namespace dralix {

// ---- The plain roads, compiled on every build so that tests/native/test_compiler.cpp can compare
// them with the builtins on any machine; the public functions below take them where the compiler
// offers nothing better, or when DRALIX_FORCE_FALLBACKS asks.
namespace portable {

// A 128-bit unsigned integer as two 64-bit halves, with the operations the float code uses, each
// exact modulo 2^128 as the native type is. The halves lie low first, as the native type lies in
// memory on a little-endian machine (the only kind the module builds for), so copying either kind
// to memory gives the same bytes.
struct Uint128 {
    uint64_t low;
    uint64_t high;

    constexpr Uint128() noexcept : low(0), high(0) {}
    constexpr Uint128(uint64_t value) noexcept : low(value), high(0) {}
    explicit constexpr operator uint64_t() const noexcept { return low; }
    explicit constexpr operator bool() const noexcept { return (low | high) != 0; }
};

constexpr Uint128 operator+(Uint128 a, Uint128 b) noexcept {
    Uint128 sum;
    sum.low = a.low + b.low;
    sum.high = a.high + b.high + (sum.low < a.low);
    return sum;
}
constexpr Uint128 operator-(Uint128 a, Uint128 b) noexcept {
    Uint128 difference;
    difference.low = a.low - b.low;
    difference.high = a.high - b.high - (a.low < b.low);
    return difference;
}
constexpr Uint128 operator~(Uint128 a) noexcept {
    Uint128 r;
    r.low = ~a.low;
    r.high = ~a.high;
    return r;
}
constexpr Uint128 operator&(Uint128 a, Uint128 b) noexcept {
    Uint128 r;
    r.low = a.low & b.low;
    r.high = a.high & b.high;
    return r;
}
constexpr Uint128 operator|(Uint128 a, Uint128 b) noexcept {
    Uint128 r;
    r.low = a.low | b.low;
    r.high = a.high | b.high;
    return r;
}
// Shifts by 0 ... 127, as for the native type.
constexpr Uint128 operator<<(Uint128 a, int shift) noexcept {
    assert(shift >= 0 && shift < 128);
    Uint128 r;
    if (shift >= 64) {
        r.high = a.low << (shift - 64);
    } else if (shift > 0) {
        r.high = (a.high << shift) | (a.low >> (64 - shift));
        r.low = a.low << shift;
    } else {
        r = a;
    }
    return r;
}
constexpr Uint128 operator>>(Uint128 a, int shift) noexcept {
    assert(shift >= 0 && shift < 128);
    Uint128 r;
    if (shift >= 64) {
        r.low = a.high >> (shift - 64);
    } else if (shift > 0) {
        r.low = (a.low >> shift) | (a.high << (64 - shift));
        r.high = a.high >> shift;
    } else {
        r = a;
    }
    return r;
}
constexpr bool operator==(Uint128 a, Uint128 b) noexcept { return a.low == b.low && a.high == b.high; }
constexpr bool operator<(Uint128 a, Uint128 b) noexcept {
    return a.high != b.high ? a.high < b.high : a.low < b.low;
}
constexpr bool operator>(Uint128 a, Uint128 b) noexcept { return b < a; }
constexpr bool operator<=(Uint128 a, Uint128 b) noexcept { return !(b < a); }
constexpr bool operator>=(Uint128 a, Uint128 b) noexcept { return !(a < b); }

// Four 32 x 32 -> 64-bit products. The middle sum cannot overflow: with halves below 2^32,
// (a_high * b_low) + (a_low * b_low >> 32) + (a_low * b_high mod 2^32) < 2^64.
constexpr Uint128 mul_64x64_128(uint64_t a, uint64_t b) noexcept {
    const uint64_t a_low = a & 0xFFFFFFFFu, a_high = a >> 32;
    const uint64_t b_low = b & 0xFFFFFFFFu, b_high = b >> 32;
    const uint64_t low_low = a_low * b_low;
    const uint64_t high_low = a_high * b_low;
    const uint64_t low_high = a_low * b_high;
    const uint64_t high_high = a_high * b_high;
    const uint64_t middle = high_low + (low_low >> 32) + (low_high & 0xFFFFFFFFu);
    Uint128 product;
    product.low = (middle << 32) | (low_low & 0xFFFFFFFFu);
    product.high = high_high + (middle >> 32) + (low_high >> 32);
    return product;
}

template <std::unsigned_integral T>
constexpr bool add_overflow(T a, T b, T* result) noexcept {
    *result = static_cast<T>(a + b);
    return *result < a;
}

template <std::unsigned_integral T>
constexpr bool mul_overflow(T a, T b, T* result) noexcept {
    static_assert(sizeof(T) <= sizeof(uint64_t));
    if constexpr (sizeof(T) == sizeof(uint64_t)) {
        const Uint128 product = mul_64x64_128(a, b);
        *result = static_cast<T>(product.low);
        return product.high != 0;
    } else {
        // Both below 2^32: the product fits in 64 bits.
        const uint64_t product = uint64_t{a} * uint64_t{b};
        *result = static_cast<T>(product);
        return product > std::numeric_limits<T>::max();
    }
}

// Halving steps: each moves the highest set bit into the upper part when it is not there.
constexpr int leading_zeros_64(uint64_t x) noexcept {
    int n = 0;
    for (int width = 32; width > 0; width /= 2) {
        if (x >> (64 - width) == 0) {
            n += width;
            x <<= width;
        }
    }
    return n;
}
constexpr int leading_zeros_32(uint32_t x) noexcept { return leading_zeros_64(x) - 32; }
// x & -x keeps the lowest set bit alone.
constexpr int trailing_zeros_64(uint64_t x) noexcept { return 63 - leading_zeros_64(x & (uint64_t{0} - x)); }
constexpr int trailing_zeros_32(uint32_t x) noexcept { return trailing_zeros_64(x); }

constexpr uint64_t byte_swap_64(uint64_t x) noexcept {
    x = ((x & 0x00FF00FF00FF00FFu) << 8) | ((x >> 8) & 0x00FF00FF00FF00FFu);
    x = ((x & 0x0000FFFF0000FFFFu) << 16) | ((x >> 16) & 0x0000FFFF0000FFFFu);
    return (x << 32) | (x >> 32);
}
constexpr uint32_t byte_swap_32(uint32_t x) noexcept {
    x = ((x & 0x00FF00FFu) << 8) | ((x >> 8) & 0x00FF00FFu);
    return (x << 16) | (x >> 16);
}

}  // namespace portable

// ---- 128-bit unsigned integers: native where the compiler has the type.

#if defined(DRALIX_NATIVE_INT128)
__extension__ typedef unsigned __int128 Uint128;
#else
using Uint128 = portable::Uint128;
#endif

// The upper and lower 64 bits.
DRALIX_FORCE_INLINE uint64_t upper_64(Uint128 v) noexcept { return static_cast<uint64_t>(v >> 64); }
DRALIX_FORCE_INLINE uint64_t lower_64(Uint128 v) noexcept { return static_cast<uint64_t>(v); }

// The full product a * b.
DRALIX_FORCE_INLINE Uint128 mul_64x64_128(uint64_t a, uint64_t b) noexcept {
#if defined(DRALIX_NATIVE_INT128)
    return static_cast<Uint128>(a) * b;
#elif defined(DRALIX_MSVC_INTRINSICS) && (defined(_M_ARM64) || defined(_M_ARM64EC))
    Uint128 product;
    product.low = a * b;
    product.high = __umulh(a, b);
    return product;
#elif defined(DRALIX_MSVC_INTRINSICS) && (defined(_M_X64) || defined(_M_AMD64))
    Uint128 product;
    product.low = _umul128(a, b, &product.high);
    return product;
#else
    return portable::mul_64x64_128(a, b);
#endif
}

// ---- Overflow-checked arithmetic on one unsigned type: true when the exact result does not fit,
// else false with the result in *result (the wrapped result on overflow, as the builtins give).

template <std::unsigned_integral T>
DRALIX_FORCE_INLINE bool add_overflow(T a, T b, T* result) noexcept {
#if defined(DRALIX_GNU_BUILTINS)
    return __builtin_add_overflow(a, b, result);
#else
    return portable::add_overflow(a, b, result);
#endif
}

template <std::unsigned_integral T>
DRALIX_FORCE_INLINE bool mul_overflow(T a, T b, T* result) noexcept {
#if defined(DRALIX_GNU_BUILTINS)
    return __builtin_mul_overflow(a, b, result);
#else
    return portable::mul_overflow(a, b, result);
#endif
}

// ---- Bit counts of a nonzero value (zero is undefined, as for the builtins, which lets them
// compile to one instruction).

DRALIX_FORCE_INLINE int leading_zeros_64(uint64_t x) noexcept {
    assert(x != 0);
#if defined(DRALIX_GNU_BUILTINS)
    return __builtin_clzll(x);
#elif defined(DRALIX_MSVC_INTRINSICS) && (defined(_M_X64) || defined(_M_AMD64) || defined(_M_ARM64))
    unsigned long index;
    _BitScanReverse64(&index, x);
    return 63 - static_cast<int>(index);
#else
    return portable::leading_zeros_64(x);
#endif
}

DRALIX_FORCE_INLINE int leading_zeros_32(uint32_t x) noexcept {
    assert(x != 0);
#if defined(DRALIX_GNU_BUILTINS)
    static_assert(sizeof(unsigned) == sizeof(uint32_t));
    return __builtin_clz(x);
#elif defined(DRALIX_MSVC_INTRINSICS)
    unsigned long index;
    _BitScanReverse(&index, x);
    return 31 - static_cast<int>(index);
#else
    return portable::leading_zeros_32(x);
#endif
}

DRALIX_FORCE_INLINE int trailing_zeros_64(uint64_t x) noexcept {
    assert(x != 0);
#if defined(DRALIX_GNU_BUILTINS)
    return __builtin_ctzll(x);
#elif defined(DRALIX_MSVC_INTRINSICS) && (defined(_M_X64) || defined(_M_AMD64) || defined(_M_ARM64))
    unsigned long index;
    _BitScanForward64(&index, x);
    return static_cast<int>(index);
#else
    return portable::trailing_zeros_64(x);
#endif
}

DRALIX_FORCE_INLINE int trailing_zeros_32(uint32_t x) noexcept {
    assert(x != 0);
#if defined(DRALIX_GNU_BUILTINS)
    return __builtin_ctz(x);
#elif defined(DRALIX_MSVC_INTRINSICS)
    unsigned long index;
    _BitScanForward(&index, x);
    return static_cast<int>(index);
#else
    return portable::trailing_zeros_32(x);
#endif
}

// ---- Byte order reversed.

DRALIX_FORCE_INLINE uint64_t byte_swap_64(uint64_t x) noexcept {
#if defined(DRALIX_GNU_BUILTINS)
    return __builtin_bswap64(x);
#elif defined(DRALIX_MSVC_INTRINSICS)
    return _byteswap_uint64(x);
#else
    return portable::byte_swap_64(x);
#endif
}

DRALIX_FORCE_INLINE uint32_t byte_swap_32(uint32_t x) noexcept {
#if defined(DRALIX_GNU_BUILTINS)
    return __builtin_bswap32(x);
#elif defined(DRALIX_MSVC_INTRINSICS)
    static_assert(sizeof(unsigned long) == sizeof(uint32_t));
    return _byteswap_ulong(x);
#else
    return portable::byte_swap_32(x);
#endif
}

// ---- A hint that the cache line at p will be read soon, for reads whose addresses the processor
// cannot guess (objects the allocator put anywhere). It never faults, whatever p is; the plain
// road does nothing.
DRALIX_FORCE_INLINE void prefetch(const void* p) noexcept {
#if defined(DRALIX_GNU_BUILTINS)
    __builtin_prefetch(p);
#elif defined(DRALIX_MSVC_INTRINSICS) && (defined(_M_X64) || defined(_M_IX86))
    _mm_prefetch(static_cast<const char*>(p), _MM_HINT_T0);
#elif defined(DRALIX_MSVC_INTRINSICS) && defined(_M_ARM64)
    __prefetch(p);
#else
    (void)p;
#endif
}

}  // namespace dralix
