// The regions, the turns and the choice of the number of threads, the same
// for every kernel.
#include "parallel.h"

#include <algorithm>
#include <cstring>

namespace quorvane {

unsigned ThreadsFor(std::uint64_t size, std::size_t block)
{
    if (size < kParallelBlocks * block)
        return 1;
    const unsigned cpus = std::thread::hardware_concurrency();
    return cpus < 1 ? 1 : cpus < kMaxThreads ? cpus : kMaxThreads;
}

RegionSource::RegionSource(LogSource& in, std::uint64_t k, std::size_t block, bool end)
    : log(in), at(k * block), from((k + 1) * block - 1), last(end)
{
}

// The region starts just after the first LF at or after the place before
// its block; the first region starts at the log's start. The bytes are
// looked at a little at first, as the LF is most often near.
bool RegionSource::FindStart(char* buf, std::size_t cap)
{
    if (at == 0)
        return true;
    const std::uint64_t stop = from;  // a LF at or after it starts the next region, not this one
    std::size_t want = 256;
    for (std::uint64_t place = at - 1; place < stop;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>({std::uint64_t(want), std::uint64_t(cap), stop - place}));
        const long got = log.ReadAt(buf, n, place);
        if (got <= 0) {
            error = got < 0;
            return false;
        }
        if (const void* lf = std::memchr(buf, LF, static_cast<std::size_t>(got))) {
            at = place + static_cast<std::uint64_t>(static_cast<const char*>(lf) - buf) + 1;
            return true;
        }
        place += static_cast<std::uint64_t>(got);
        want *= 2;
    }
    return false;
}

long RegionSource::Read(char* buf, std::size_t cap)
{
    if (!started) {
        started = true;
        done = !FindStart(buf, cap);
        if (error)
            return -1;
    }
    if (done)
        return 0;
    const long got = log.ReadAt(buf, cap, at);
    if (got <= 0) {
        done = true;
        return got;
    }
    std::size_t n = static_cast<std::size_t>(got);
    if (!last && at + n > from) {
        const std::size_t skip = at >= from ? 0 : static_cast<std::size_t>(from - at);
        if (const void* lf = std::memchr(buf + skip, LF, n - skip)) {
            n = static_cast<std::size_t>(static_cast<const char*>(lf) - buf) + 1;
            done = true;
        }
    }
    at += n;
    return static_cast<long>(n);
}

bool Turns::Await(std::uint64_t k)
{
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return ended || next == k; });
    return next == k && !ended;
}

void Turns::Pass(std::uint64_t k, bool ends_log, std::uint64_t end)
{
    {
        std::lock_guard<std::mutex> lock(m);
        next = k + 1;
        ended = ends_log;
        reached = end > reached ? end : reached;
    }
    cv.notify_all();
}

std::uint64_t Turns::Reached()
{
    std::lock_guard<std::mutex> lock(m);
    return reached;
}

bool Turns::Ended()
{
    std::lock_guard<std::mutex> lock(m);
    return ended;
}

}  // namespace quorvane
