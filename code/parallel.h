// A big log on several threads: the log cut into regions after a LF, each
// region converted on a thread of its own into a text of its own, and the
// texts written strictly in the log's order.
//
// Every LF ends a read, so the reads after a LF are the same whatever came
// before it, and a region that starts after one converts as it would in
// the whole log. Region k looks for its start from place k * block - 1 and
// for its end from place (k + 1) * block - 1: it starts just after the first
// LF at or after the one place, the first region at the log's start, and
// ends just after the first LF at or after the other, or at the end of the
// log, which it then ends.
//
// A region is read over when the text before it takes in the place its
// end is looked for from, (k + 1) * block - 1: it gives nothing. So after a
// text that ends just before place reached, the first region that may give
// text is reached / block (RegionAfter). A block without a LF starts no
// region, and the region before it reaches over it.
//
// The regions are not counted beforehand: they are taken until one of them
// ends the log. A region that finds no start, because its block has no LF
// or because the log ended before one, waits until the text before it is
// out and then starts where that text ends. So a log that grows while it is
// read is read to the end it has then, and its text is the log as it stood
// at some moment of the run, in whole reads, nothing lost or doubled.
#pragma once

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

// A thread is worth its start for this many regions of the log: its memory
// is new, and the system's first touch of it and its freeing at the end
// take about a region's time. At most so many threads are used: more wait
// on the one writer and share the memory.
constexpr std::uint64_t kRegionsPerThread = 4;
constexpr unsigned kMaxThreads = 8;

// The texts of each thread: it converts its next region while the text of
// the one before waits for its turn to go out.
constexpr unsigned kTexts = 2;

// How much of a region is read at once: its block and a little more, so
// that its last read, which ends past the block, is read with the block.
constexpr std::size_t RegionRoom(std::size_t block) { return block + block / 16 + kRead; }

// The threads for a log of size bytes read in blocks of block bytes, on
// cpus processors: one for each kRegionsPerThread regions, at most one a
// processor and kMaxThreads, at least one.
constexpr unsigned ThreadsFor(std::uint64_t size, std::size_t block, unsigned cpus)
{
    const std::uint64_t worth = size / block / kRegionsPerThread;
    const unsigned most = cpus < kMaxThreads ? cpus : kMaxThreads;
    return worth < 1 ? 1 : worth < most ? static_cast<unsigned>(worth) : most < 1 ? 1 : most;
}

// The threads a run takes for the log in, size bytes: for the processors
// it may use, which are only asked for when the log is worth two threads.
// A log that shows no LF near any of kSamples places spread over it is of
// lines longer than the regions: it keeps to one thread, as its regions
// would only wait for the one their line starts in.
constexpr unsigned kSamples = 8;
unsigned ThreadsFor(LogSource& in, std::uint64_t size, std::size_t block);

// The first region that may give text after a text that ends at place
// reached: those before it are read over.
constexpr std::uint64_t RegionAfter(std::uint64_t reached, std::size_t block) { return reached / block; }

// The bytes of one region of the log, read at their places.
class RegionSource : public LogSource {
public:
    RegionSource(LogSource& log, std::uint64_t k, std::size_t block);

    // How the look for the region's start ended: at the LF that starts it;
    // without one, at the end of its block or of the log, which the region
    // takes alike, as it then starts where the text before it ends; or at a
    // read error.
    enum class Start { kFound, kNone, kReadError };
    // Looks for where the region starts, with buf, cap bytes, for the bytes
    // looked at.
    Start FindStart(char* buf, std::size_t cap);
    // The region starts at place at, where the text before it ends.
    void StartAt(std::uint64_t place) { at = place; }
    // The region's next bytes, up to the LF that ends it.
    long Read(char* buf, std::size_t cap) override;
    // Nothing more of the region is read: its text is not wanted.
    void Abandon() { done = true; }

    bool AtItsLf() const { return lf; }          // it has read the LF that ends it
    bool AtLogEnd() const { return log_end; }    // it has read to the end of the log
    std::uint64_t End() const { return at; }     // the place just after its last byte read
    std::uint64_t LastRead() const { return last; }  // where its last read began

private:
    LogSource& log;
    std::uint64_t at;           // the place of the next byte to read
    std::uint64_t last = 0;
    const std::uint64_t stop;   // the first place whose LF ends the region
    bool done = false, lf = false, log_end = false;
};

// How far a region read, and how it ended.
struct RegionEnd {
    std::uint64_t end = 0;   // the place just after its last byte read
    std::uint64_t last = 0;  // where its last read began
    bool ends_log = false;   // at the end of the log or at a Ctrl-Z
    bool ctrl_z = false;
};

// Whose text goes out next: the regions' texts are written in the log's
// order by the thread that holds the writing, one text after the other,
// while the other threads convert. A thread hands over the whole text of a
// region and goes on to its next region; a region whose text comes in
// pieces (a line longer than its block, the end of the log) waits for its
// turn and writes its pieces itself. Each thread is woken only when what it
// waits for has come: its turn, a free text, or the end of the log.
class Turns {
public:
    enum class Turn { kYours, kReadOver, kLogEnded };

    Turns(TextSink& out, std::size_t size) : text(out), block(size) {}

    // The threads may take regions: they are all started. A thread started
    // while others touch their memory for the first time waits for them.
    void Open();
    // The next region for thread seat, the first one neither taken nor read
    // over, once the turns are open and one of its texts is free, which it
    // gets in free; false when the log has ended.
    bool Take(unsigned seat, std::uint64_t& k, unsigned& free);
    // Region k's whole text, n bytes at p in the text free of thread seat:
    // it goes out in its turn, and the text is free again once it has. A
    // region that ends the log ends the turns.
    void Hand(unsigned seat, unsigned free, std::uint64_t k, const char* p, std::size_t n, const RegionEnd& end);
    // Waits until region k's text is the next to go out, or until region k
    // is read over or the log has ended before it. On kYours thread seat
    // holds the writing until it passes the turn on.
    Turn Await(unsigned seat, std::uint64_t k);
    // Region k, whose turn it was, is out.
    void Pass(std::uint64_t k, const RegionEnd& end);
    // Where the text written so far ends in the log: for the thread whose
    // turn it is.
    std::uint64_t Reached();
    // How the region that ended the log ended: once the threads are done.
    const RegionEnd& Final() const { return final; }

private:
    static constexpr std::uint64_t kNone = ~std::uint64_t(0);
    static constexpr unsigned kSlots = kMaxThreads * kTexts;  // the regions taken and not yet out

    struct Seat {
        std::condition_variable cv;
        std::uint64_t awaits = kNone;  // the region whose turn it waits for
        bool wants_text = false;
        unsigned busy = 0;  // its texts waiting to go out, a bit each
    };
    struct Slot {
        bool held = false;
        const char* p = nullptr;
        std::size_t n = 0;
        RegionEnd end;
        unsigned seat = 0, free = 0;
    };

    template <class Ready>
    void Wait(std::unique_lock<std::mutex>& lock, Seat& seat, Ready ready);
    void Out(std::uint64_t k, const RegionEnd& end);
    void WriteReady(std::unique_lock<std::mutex>& lock);

    TextSink& text;
    const std::size_t block;
    std::mutex m;
    Seat seats[kMaxThreads];
    Slot slots[kSlots];
    RegionEnd final;
    std::uint64_t next = 0, taken = 0, reached = 0;
    bool open = false, ended = false, writing = false;
};

// How often, in this process so far, a thread of a conversion was woken
// from a wait, and how often of those before what it waited for had come:
// the tests' measure of the waking.
struct Wakes {
    std::uint64_t all = 0, idle = 0;
};
Wakes WakesSoFar();

// The text of the region a thread converts: held when it is the region's
// whole text, to be handed over; written in the region's turn when it comes
// in pieces; left out when the region is read over or the log ended before
// it.
class RegionSink : public TextSink {
public:
    RegionSink(TextSink& text, Turns& order, unsigned place) : out(text), turns(order), seat(place) {}
    void Start(std::uint64_t k, RegionSource& from, bool in_turn);
    bool Write(const char* p, std::size_t n) override;
    void Discard() override { out.Discard(); }
    // Waits for the region's turn; false when its text is not wanted.
    bool AwaitTurn();

    bool InTurn() const { return in_turn; }
    bool Dropped() const { return dropped; }
    const char* held = nullptr;
    std::size_t held_n = 0;

private:
    TextSink& out;
    Turns& turns;
    const unsigned seat;
    RegionSource* region = nullptr;
    std::uint64_t k = 0;
    bool in_turn = false, dropped = false;
};

// The memory of one thread, taken before it starts: its block of the log,
// and its texts.
struct ThreadMemory {
    struct Text {
        Text(TextSink& out, Turns& turns, unsigned seat, std::size_t room, bool chars)
            : sink(out, turns, seat), text(sink, room, chars) {}
        RegionSink sink;
        TextOut text;
    };
    ThreadMemory(TextSink& out, Turns& turns, unsigned seat, std::size_t room, bool chars);
    bool Held() const;
    LogBlocks log;
    std::optional<Text> texts[kTexts];
};

// Where one thread would have left the log's place at the end of the
// conversion: at the end of the log, or at the end of the block the Ctrl-Z
// that ended it is in, as it reads the log a block at a time.
std::uint64_t PlaceAfter(LogSource& in, const RegionEnd& end, std::size_t block);

// Converts the log, size bytes long when the run began, on threads threads
// with the kernel K. A read error or a failed write ends the run as on one
// thread, the text before it written.
template <class K>
void ConvertInParallel(LogSource& in, TextSink& out, const FlagTables& t, std::size_t block, unsigned threads,
                       std::uint64_t size)
{
    const std::uint64_t regions = size / block + (size % block != 0);
    threads = static_cast<unsigned>(threads < regions ? threads : regions);
    threads = threads < kMaxThreads ? threads : kMaxThreads;
    Turns turns(out, block);
    std::optional<ThreadMemory> memory[kMaxThreads];
    memory[0].emplace(out, turns, 0, RegionRoom(block), t.Chars);
    if (!memory[0]->Held())
        OutOfMemory();
    const auto work = [&](unsigned seat) {
        ThreadMemory& mem = *memory[seat];
        std::uint64_t k;
        unsigned free;
        while (turns.Take(seat, k, free)) {
            RegionSource region(in, k, block);
            RegionSink& sink = mem.texts[free]->sink;
            const RegionSource::Start start = region.FindStart(mem.log.land, mem.log.block);
            sink.Start(k, region, false);
            if (start != RegionSource::Start::kFound) {
                if (!sink.AwaitTurn())
                    continue;
                if (start == RegionSource::Start::kReadError) {
                    out.Discard();
                    ReadFailed();
                }
                region.StartAt(turns.Reached());
            }
            TextBack<K> back(t, mem.texts[free]->text);
            const Ending ending = ReadLog<K>(region, mem.log, t, back);
            if (ending == Ending::kReadError) {
                if (!sink.InTurn() && !sink.AwaitTurn())
                    continue;
                out.Discard();
                ReadFailed();
            }
            if (sink.Dropped())
                continue;
            const bool ctrl_z = ending == Ending::kCtrlZ;
            const RegionEnd end{region.End(), region.LastRead(), ctrl_z || region.AtLogEnd(), ctrl_z};
            if (sink.InTurn())
                turns.Pass(k, end);
            else
                turns.Hand(seat, free, k, sink.held, sink.held_n, end);
        }
    };
    // A thread whose memory, or itself, cannot be had leaves the work to
    // those there are. All the memory is taken, and all the threads are
    // started, before any thread touches its memory.
    unsigned held = 1;
    for (; held < threads; ++held) {
        memory[held].emplace(out, turns, held, RegionRoom(block), t.Chars);
        if (!memory[held]->Held())
            break;
    }
    std::thread helpers[kMaxThreads];
    unsigned started = 1;
    for (; started < held; ++started) {
        try {
            helpers[started] = std::thread(work, started);
        } catch (const std::exception&) {
            break;
        }
    }
    turns.Open();
    work(0);
    for (unsigned i = 1; i < started; ++i)
        helpers[i].join();
    in.SkipTo(PlaceAfter(in, turns.Final(), block));
}

}  // namespace quorvane
