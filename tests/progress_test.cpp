// The progress line's words and figures.
#include <gtest/gtest.h>

#include <string>

#include "progress.h"

namespace {

using namespace quorvane;

TEST(ProgressLine, ShareAndSpeed)
{
    constexpr std::uint64_t kMiB = 1 << 20;
    const struct {
        std::uint64_t read, size;
        double seconds;
        const char* line;
    } cases[] = {
        {512 * kMiB, 1024 * kMiB, 2.0, "quorvane:  50% of 1024 MiB read, 256 MiB/s"},
        {0, 3 * kMiB, 1.0, "quorvane:   0% of 3 MiB read, 0 MiB/s"},
        {3 * kMiB - 1, 3 * kMiB, 1.0, "quorvane:  99% of 3 MiB read, 3 MiB/s"},
        {5 * kMiB, 3 * kMiB, 1.0, "quorvane: 100% of 3 MiB read, 5 MiB/s"},  // read over the end by threads
        {7 * kMiB, 0, 0.5, "quorvane: 7 MiB read, 14 MiB/s"},                // a pipe: no size
        {kMiB, 0, 0.0, "quorvane: 1 MiB read, 0 MiB/s"},
    };
    for (const auto& c : cases) {
        char out[kProgressMax];
        const std::size_t n = ProgressLine(out, c.read, c.size, c.seconds);
        EXPECT_EQ(std::string(out, n), c.line);
    }
    // The largest figures stay in the line's room.
    char out[kProgressMax];
    const std::size_t n = ProgressLine(out, ~std::uint64_t(0), ~std::uint64_t(0), 1e-300);
    EXPECT_LT(n, kProgressMax);
    EXPECT_EQ(std::string(out, 15), "quorvane: 100% ");
}

}  // namespace
