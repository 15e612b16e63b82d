// Bit counting for the masks the kernels build: one bit a byte, the first
// byte in the lowest bit.
#pragma once

#include <cstdint>

#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#endif

// For the small helpers of the kernels, which must be compiled into each
// caller: the inner loops stay inside the loops over the bytes.
#if defined(__GNUC__) || defined(__clang__)
#define QUORVANE_INLINE inline __attribute__((always_inline))
#elif defined(_MSC_VER)
#define QUORVANE_INLINE __forceinline
#else
#define QUORVANE_INLINE inline
#endif

namespace quorvane {

// The place of the lowest bit set in the non-zero m.
QUORVANE_INLINE unsigned LowestBit(std::uint64_t m)
{
#if defined(__GNUC__) || defined(__clang__)
    return static_cast<unsigned>(__builtin_ctzll(m));
#elif defined(_MSC_VER) && defined(_M_X64)
    unsigned long k;
    _BitScanForward64(&k, m);
    return static_cast<unsigned>(k);
#else
    unsigned k = 0;
    for (; !(m & 1); m >>= 1)
        ++k;
    return k;
#endif
}

// The bits below place k, for k from 0 to 64.
QUORVANE_INLINE constexpr std::uint64_t LowBits(unsigned k)
{
    return k >= 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << k) - 1;
}

}  // namespace quorvane
