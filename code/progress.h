// A long run's progress, on standard error when that is a terminal the
// text does not go to: one line, the share of the log read and the speed,
// from the first second of the run on, at most four times a second, and
// erased when the run ends. A script, a pipe or a file never sees it, so
// what a run writes to them and its status stay as they are.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "convert.h"

namespace quorvane {

// The line for read bytes of a log of size bytes (0: not known) after
// seconds, written at out without its end; returns its length. out holds
// kProgressMax bytes.
constexpr std::size_t kProgressMax = 80;
std::size_t ProgressLine(char* out, std::uint64_t read, std::uint64_t size, double seconds);

// The log, read through: it counts what is read and shows the line.
class Progress final : public LogSource {
public:
    using Clock = std::chrono::steady_clock;
    // shown: standard error is a terminal, and not the text's.
    Progress(LogSource& log, bool shown);
    long Read(char* buf, std::size_t cap) override;
    bool Size(std::uint64_t& bytes) override { return log.Size(bytes); }
    long ReadAt(char* buf, std::size_t cap, std::uint64_t at) override;
    void SkipTo(std::uint64_t at) override { log.SkipTo(at); }
    // The run has ended: the line, if it was shown, is erased.
    void End();

    static constexpr Clock::duration kFirst = std::chrono::seconds(1);
    static constexpr Clock::duration kEvery = std::chrono::milliseconds(250);

private:
    void Count(long n);

    LogSource& log;
    const bool shown;
    std::uint64_t size = 0;  // of the log, 0 when not known
    const Clock::time_point start;
    std::atomic<std::uint64_t> read{0};
    std::atomic<Clock::rep> next;  // the time of the next line, as a count of the clock
    std::mutex showing;            // held by the thread writing the line
};

// Erases the line where one is shown: before a message on standard error.
void EraseProgress();

}  // namespace quorvane
