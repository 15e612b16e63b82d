// The progress line: counted at each read, written by whichever thread
// reads when it is due, erased with spaces, which every terminal and
// console takes.
#include "progress.h"

#include <algorithm>
#include <cstdio>

#include "system.h"

namespace quorvane {

namespace {

// The length of the line on the terminal, 0 when none is shown.
std::atomic<std::size_t> shownLength{0};

constexpr double kMiB = 1024.0 * 1024.0;

}  // namespace

std::size_t ProgressLine(char* out, std::uint64_t read, std::uint64_t size, double seconds)
{
    const double mib = static_cast<double>(read) / kMiB;
    const double speed = seconds > 0 ? mib / seconds : 0;
    int n = 0;
    if (size) {
        const std::uint64_t share = read >= size ? 100 : read * 100 / size;
        n = std::snprintf(out, kProgressMax, "quorvane: %3u%% of %.0f MiB read, %.0f MiB/s",
                          static_cast<unsigned>(share), static_cast<double>(size) / kMiB, speed);
    } else {
        n = std::snprintf(out, kProgressMax, "quorvane: %.0f MiB read, %.0f MiB/s", mib, speed);
    }
    return n < 0 ? 0 : std::min(static_cast<std::size_t>(n), kProgressMax - 1);
}

Progress::Progress(LogSource& source, bool show)
    : log(source), shown(show), start(Clock::now()), next((start + kFirst).time_since_epoch().count())
{
    if (shown && !log.Size(size))
        size = 0;
}

long Progress::Read(char* buf, std::size_t cap)
{
    const long n = log.Read(buf, cap);
    Count(n);
    return n;
}

long Progress::ReadAt(char* buf, std::size_t cap, std::uint64_t at)
{
    const long n = log.ReadAt(buf, cap, at);
    Count(n);
    return n;
}

void Progress::Count(long n)
{
    if (n > 0)
        read.fetch_add(static_cast<std::uint64_t>(n), std::memory_order_relaxed);
    if (!shown)
        return;
    const Clock::time_point now = Clock::now();
    if (now.time_since_epoch().count() < next.load(std::memory_order_relaxed))
        return;
    // One thread writes the line; the others read on.
    std::unique_lock<std::mutex> lock(showing, std::try_to_lock);
    if (!lock)
        return;
    next.store((now + kEvery).time_since_epoch().count(), std::memory_order_relaxed);
    char line[kProgressMax + 2];
    line[0] = '\r';
    const double seconds = std::chrono::duration<double>(now - start).count();
    std::size_t len = ProgressLine(line + 1, read.load(std::memory_order_relaxed), size, seconds);
    // A shorter line than the one before is padded over it.
    const std::size_t before = shownLength.load();
    while (len < before && len < kProgressMax)
        line[1 + len++] = ' ';
    WriteError(line, len + 1);
    shownLength.store(len);
}

void Progress::End()
{
    if (shown) {
        std::lock_guard<std::mutex> lock(showing);
        EraseProgress();
    }
}

void EraseProgress()
{
    const std::size_t len = shownLength.exchange(0);
    if (!len)
        return;
    char blank[kProgressMax + 2];
    blank[0] = '\r';
    for (std::size_t k = 1; k <= len; ++k)
        blank[k] = ' ';
    blank[len + 1] = '\r';
    WriteError(blank, len + 2);
}

}  // namespace quorvane
