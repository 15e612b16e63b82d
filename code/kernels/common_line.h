// The common log line, which the shortcut takes from the log to the text in
// one step: the direction marker, the TAB, then up to four groups of eight
// hex digits one space apart, and spaces up to the end of the window or to
// the read's LF, which lies within the line's first 64 bytes. A line with
// anything else in its window, a CR, a zero byte or a character that is no
// hex digit among them, goes step by step. A read that its marker skips is
// common when its LF lies within its first 64 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "../rules.h"
#include "bits.h"

namespace quorvane::common_line {

constexpr std::size_t kLine = 64;  // the bytes in which the read's LF is looked for
constexpr std::size_t kStart = 2;  // the first digit, after the marker and the TAB
constexpr std::size_t kGroupDigits = 8;
constexpr std::size_t kGroups = 4;
constexpr std::size_t kGroupStep = kGroupDigits + 1;
constexpr std::size_t kDigits = kGroups * kGroupDigits;
constexpr std::size_t kWindowEnd = 1 + kWindow;  // the window: the TAB at 1 and the places up to here
constexpr std::size_t kPadding = kStart + (kGroups - 1) * kGroupStep + kGroupDigits;  // after the last group
static_assert(kPadding <= kWindowEnd && kWindowEnd <= 48, "the groups fit the window, and the window three vectors");

// The place of digit d of the groups.
constexpr std::size_t Place(std::size_t d) { return kStart + d / kGroupDigits * kGroupStep + d % kGroupDigits; }

// The places of the window's characters before place stop, one bit each.
constexpr std::uint64_t WindowBits(std::size_t stop) { return LowBits(static_cast<unsigned>(stop)) & ~LowBits(kStart); }

// The places of the first n digits of the groups, one bit each.
struct DigitPlaces {
    std::uint64_t first[kDigits + 1] = {};
    constexpr DigitPlaces()
    {
        for (unsigned n = 1; n <= kDigits; ++n)
            first[n] = first[n - 1] | std::uint64_t(1) << Place(n - 1);
    }
};
constexpr DigitPlaces kPlaces{};

// How many digit places lie before place k, for k up to kWindowEnd.
struct PlacesBefore {
    unsigned char count[kWindowEnd + 1] = {};
    constexpr PlacesBefore()
    {
        for (std::size_t k = 0, d = 0; k <= kWindowEnd; ++k) {
            count[k] = static_cast<unsigned char>(d);
            d += d < kDigits && Place(d) == k;
        }
    }
};
constexpr PlacesBefore kBefore{};

// Loaded from kOddDigit + 16 - k: the value of the field's end, which an
// odd last digit is paired with, in lane k - 1, and 0 in every other.
alignas(16) constexpr char kOddDigit[32] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, kNoDigit};

// For a line whose groups are all digits: true when the three places
// between the groups and the four after them are spaces.
inline bool FullLineSpaces(const char* p)
{
    static_assert(kWindowEnd - kPadding == 4, "four spaces of padding");
    std::uint32_t pad;
    std::memcpy(&pad, p + kPadding, 4);
    bool spaces = pad == 0x20202020u;
    for (std::size_t g = 1; g < kGroups; ++g)
        spaces &= p[Place(g * kGroupDigits) - 1] == ' ';
    return spaces;
}

}  // namespace quorvane::common_line
