// Where things lie in the common log line.
#pragma once

#include <cstddef>
#include <cstdint>

#include "../rules.h"

namespace quorvane {

// The common log line, which the vector kernels take in one step: the
// direction marker, the TAB, then up to four groups of eight hex digits one
// space apart, padded with spaces to the end of the window, and the read's
// LF past the window, within 64 bytes of the marker. A line with anything
// else in its window, a CR, a zero byte or a character that is no hex digit
// among them, goes step by step.
namespace common_line {

constexpr std::size_t kStart = 2;  // the first digit, after marker and TAB
constexpr std::size_t kGroupDigits = 8;
constexpr std::size_t kGroups = 4;
constexpr std::size_t kGroupStep = kGroupDigits + 1;
constexpr std::size_t kDigits = kGroups * kGroupDigits;
constexpr std::size_t kWindowEnd = 1 + kWindow;  // the window: the TAB at 1 and the places up to here
constexpr std::size_t kPadding = kStart + (kGroups - 1) * kGroupStep + kGroupDigits;  // after the last group
constexpr std::size_t kVector = 16;
static_assert(kPadding <= kWindowEnd, "the groups fit the window");
static_assert(kWindowEnd > 2 * kVector && kWindowEnd < 3 * kVector, "the window ends in the third vector of a line");

// The places of the window's characters, one bit each.
constexpr std::uint64_t kWindowBits = ((std::uint64_t(1) << kWindowEnd) - 1) & ~((std::uint64_t(1) << kStart) - 1);

// The places of the first n digits of the groups, one bit each.
struct DigitPlaces {
    std::uint64_t first[kDigits + 1] = {};
    constexpr DigitPlaces()
    {
        for (unsigned n = 1; n <= kDigits; ++n) {
            const unsigned d = n - 1;
            first[n] = first[n - 1] | std::uint64_t(1) << (kStart + d / kGroupDigits * kGroupStep + d % kGroupDigits);
        }
    }
};
constexpr DigitPlaces kPlaces{};

// Loaded from kTen + 16 - k: 0x0A in lane k - 1, 0 in every other.
alignas(16) constexpr char kTen[32] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0A};

}  // namespace common_line

}  // namespace quorvane
