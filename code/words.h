// Eight bytes at a time: tests on a 64-bit word that tell whether any of its
// bytes needs a closer look, so that the common runs of digits and text are
// moved a word at a time. Plain C++; the loads and stores go through memcpy
// and may be unaligned. Where the compiler targets SSE2 (every x86-64), the
// same tests run on sixteen bytes at once; QUORVANE_PLAIN turns that off, so
// that the word code can be built and tested on its own.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE2__) && !defined(QUORVANE_PLAIN)
#include <emmintrin.h>
#define QUORVANE_SSE2 1
#endif

namespace quorvane {

constexpr std::uint64_t kOnes = 0x0101010101010101u;
constexpr std::uint64_t kHighs = 0x8080808080808080u;

// Where the first byte in memory is the lowest of the word. The decoding of
// eight digits at once relies on it; elsewhere the plain loops run.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr bool kLittleEndian = true;
#else
constexpr bool kLittleEndian = false;
#endif

inline std::uint64_t Load8(const void* p)
{
    std::uint64_t x;
    std::memcpy(&x, p, 8);
    return x;
}

inline void Store8(void* p, std::uint64_t x) { std::memcpy(p, &x, 8); }

// Non-zero when some byte of x is below n (n at most 0x80).
constexpr std::uint64_t AnyBelow(std::uint64_t x, unsigned n) { return (x - kOnes * n) & ~x & kHighs; }

// Non-zero when some byte of x equals b.
constexpr std::uint64_t AnyEqual(std::uint64_t x, unsigned b) { return AnyBelow(x ^ (kOnes * b), 1); }

// The high bit of every byte of x that is not from 0x20 to 0x7E. The lowest
// bit set is exact; above it, bits may be set that should not be.
constexpr std::uint64_t NotPrintable(std::uint64_t x)
{
    return AnyBelow(x, 0x20) | ((x | (x + kOnes)) & kHighs);
}

// The number of bytes that come in memory before the one whose high bit is the
// lowest set in the non-zero mask m, on a little-endian machine.
inline unsigned BytesBefore(std::uint64_t m)
{
#if defined(__GNUC__)
    return static_cast<unsigned>(__builtin_ctzll(m)) / 8;
#else
    unsigned k = 0;
    while (!(m & 0x80)) {
        m >>= 8;
        ++k;
    }
    return k;
#endif
}

// The place of the lowest bit set in the non-zero m.
inline unsigned LowestBit(std::uint64_t m)
{
#if defined(__GNUC__)
    return static_cast<unsigned>(__builtin_ctzll(m));
#else
    unsigned k = 0;
    for (; !(m & 1); m >>= 1)
        ++k;
    return k;
#endif
}

// For a word whose bytes are all below 0x80: the high bit of each byte that
// lies from lo to hi is set, and no other bit.
constexpr std::uint64_t InRange(std::uint64_t x, unsigned lo, unsigned hi)
{
    return (x + kOnes * (0x80 - lo)) & ~(x + kOnes * (0x7F - hi)) & kHighs;
}

#if QUORVANE_SSE2
// Sixteen bytes at a time. The compares are signed, so a byte of 0x80 or
// above counts as below every ASCII value.
using Vec = __m128i;

inline Vec Load16(const void* p) { return _mm_loadu_si128(static_cast<const Vec*>(p)); }
inline void Store16(void* p, Vec x) { _mm_storeu_si128(static_cast<Vec*>(p), x); }
inline Vec Splat(int b) { return _mm_set1_epi8(static_cast<char>(b)); }

// 0xFF in every byte of x from lo to hi (both ASCII), 0 in the others.
inline Vec InRange16(Vec x, int lo, int hi)
{
    return _mm_cmplt_epi8(_mm_add_epi8(x, Splat(0x80 - lo)), Splat(0x80 + hi - lo + 1));
}

// One bit for every byte of x, the first byte in the lowest bit.
inline unsigned Bits(Vec x) { return static_cast<unsigned>(_mm_movemask_epi8(x)); }
#endif

}  // namespace quorvane
