// Eight bytes at a time: tests on a 64-bit word that tell whether any of its
// bytes needs a closer look, so that the common runs of digits and text are
// moved a word at a time. Plain C++; the loads and stores go through memcpy
// and may be unaligned.
#pragma once

#include <cstdint>
#include <cstring>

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

// True when every byte of x lies from 0x20 to 0x7E.
constexpr bool AllPrintable(std::uint64_t x)
{
    return !AnyBelow(x, 0x20) && !((x | (x + kOnes)) & kHighs);
}

// For a word whose bytes are all below 0x80: the high bit of each byte that
// lies from lo to hi is set, and no other bit.
constexpr std::uint64_t InRange(std::uint64_t x, unsigned lo, unsigned hi)
{
    return (x + kOnes * (0x80 - lo)) & ~(x + kOnes * (0x7F - hi)) & kHighs;
}

}  // namespace quorvane
