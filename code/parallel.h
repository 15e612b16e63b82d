// A big log on several threads: the log cut into regions after a LF, each
// region converted on a thread of its own into a text of its own, and the
// texts written strictly in the log's order.
//
// Every LF ends a read, so the reads after a LF are the same whatever came
// before it, and a region that starts after one converts as it would in
// the whole log. Region k starts just after the first LF at or after place
// k * block - 1 and runs to just after the first LF at or after place
// (k + 1) * block - 1; the last one runs to the end of the log. A block
// without any such LF starts no region, and the region before it reaches
// over it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

#include "convert.h"
#include "fail.h"
#include "passes.h"
#include "read.h"
#include "write.h"

namespace quorvane {

// A log this many blocks long, or longer, is worth the threads; at most so
// many threads are used.
constexpr std::uint64_t kParallelBlocks = 4;
constexpr unsigned kMaxThreads = 8;

// How much of a region is read at once: its block and a little more, so
// that its last read, which ends past the block, is read with the block.
constexpr std::size_t RegionRoom(std::size_t block) { return block + block / 16 + kRead; }

// The threads for a log of size bytes read in blocks of block bytes: one
// for a small log, else one a processor, at most kMaxThreads.
unsigned ThreadsFor(std::uint64_t size, std::size_t block);

// The bytes of one region of the log, read at their places.
class RegionSource : public LogSource {
public:
    RegionSource(LogSource& log, std::uint64_t k, std::size_t block, bool last);
    long Read(char* buf, std::size_t cap) override;
    // The place just after the region's last byte read.
    std::uint64_t End() const { return at; }

private:
    // Finds where the region starts, with buf for the bytes looked at; false
    // when its block has no LF, or on a read error (then error is set).
    bool FindStart(char* buf, std::size_t cap);

    LogSource& log;
    std::uint64_t at;        // the place of the next byte to read
    const std::uint64_t from;  // the first place whose LF ends the region
    const bool last;         // the last region runs to the end of the log
    bool started = false, done = false, error = false;
};

// Whose text goes out next: the regions take turns, in the log's order. A
// region that ends the log (at a Ctrl-Z) ends the turns.
class Turns {
public:
    // Waits until region k's text is the next to go out; false when the log
    // ended in a region before it.
    bool Await(std::uint64_t k);
    // Region k, whose turn it is, is all written, and the log read up to
    // place end.
    void Pass(std::uint64_t k, bool ends_log, std::uint64_t end);
    bool Ended();
    // How far the regions that have had their turn read the log.
    std::uint64_t Reached();

private:
    std::mutex m;
    std::condition_variable cv;
    std::uint64_t next = 0, reached = 0;
    bool ended = false;
};

// The text of the region a thread converts, written to out in its turn,
// or left out when the log ended before the region.
class RegionSink : public TextSink {
public:
    RegionSink(TextSink& text, Turns& order) : out(text), turns(order) {}
    void Start(std::uint64_t k) { region = k; }
    bool Write(const char* p, std::size_t n) override { return !turns.Await(region) || out.Write(p, n); }
    void Discard() override { out.Discard(); }

private:
    TextSink& out;
    Turns& turns;
    std::uint64_t region = 0;
};

// The memory of one thread, taken before it starts.
struct ThreadMemory {
    ThreadMemory(TextSink& out, Turns& turns, std::size_t room, bool chars)
        : sink(out, turns), log(room), text(sink, room, chars) {}
    bool Held() const { return log.Held() && text.Held(); }
    RegionSink sink;
    LogBlocks log;
    TextOut text;
};

// Converts the log, size bytes long, on threads threads with the kernel K.
template <class K>
void ConvertInParallel(LogSource& in, TextSink& out, const FlagTables& t, std::size_t block, unsigned threads,
                       std::uint64_t size)
{
    const std::uint64_t regions = size / block + (size % block != 0);
    threads = static_cast<unsigned>(threads < regions ? threads : regions);
    threads = threads < kMaxThreads ? threads : kMaxThreads;
    Turns turns;
    std::optional<ThreadMemory> memory[kMaxThreads];
    memory[0].emplace(out, turns, RegionRoom(block), t.Chars);
    if (!memory[0]->Held())
        OutOfMemory();
    std::atomic<std::uint64_t> taken{0};
    const auto work = [&](ThreadMemory& mem) {
        for (std::uint64_t k; (k = taken.fetch_add(1)) < regions && !turns.Ended();) {
            // The regions before reached over this one's block, so no LF
            // in it starts a region: a log line many blocks long is looked
            // through once, by the region it starts in.
            if (turns.Reached() >= (k + 1) * block) {
                if (!turns.Await(k))
                    break;
                turns.Pass(k, false, 0);
                continue;
            }
            RegionSource region(in, k, block, k + 1 == regions);
            mem.sink.Start(k);
            TextBack<K> back(t, mem.text);
            const Ending ending = ReadLog<K>(region, mem.log, t, back);
            if (!turns.Await(k))
                break;
            if (ending == Ending::kReadError) {
                out.Discard();
                ReadFailed();
            }
            turns.Pass(k, ending == Ending::kCtrlZ, region.End());
        }
    };
    // A thread whose memory, or itself, cannot be had leaves the work to
    // those there are.
    std::thread helpers[kMaxThreads];
    unsigned started = 1;
    for (; started < threads; ++started) {
        memory[started].emplace(out, turns, RegionRoom(block), t.Chars);
        if (!memory[started]->Held())
            break;
        try {
            helpers[started] = std::thread(work, std::ref(*memory[started]));
        } catch (const std::exception&) {
            break;
        }
    }
    work(*memory[0]);
    for (unsigned i = 1; i < started; ++i)
        helpers[i].join();
}

}  // namespace quorvane
