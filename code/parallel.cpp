// The regions, the turns and the choice of the number of threads, the same
// for every kernel.
#include "parallel.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "system.h"

namespace quorvane {

namespace {

// The most bytes a region's start is looked for in at once: a line many
// blocks long is looked through in a small part of the thread's memory,
// which stays in the cache, not in the whole of it.
constexpr std::size_t kLook = 16384;

std::atomic<std::uint64_t> woken{0}, idle{0};

// True when there is a LF within kLook bytes after place at, or when the
// bytes cannot be read: the regions then say so in their turn.
bool LfNear(LogSource& in, std::uint64_t at)
{
    char buf[kLook];
    const long got = in.ReadAt(buf, sizeof buf, at);
    return got < 0 || (got > 0 && std::memchr(buf, LF, static_cast<std::size_t>(got)));
}

}  // namespace

Wakes WakesSoFar() { return {woken.load(), idle.load()}; }

unsigned ThreadsFor(LogSource& in, std::uint64_t size, std::size_t block)
{
    if (ThreadsFor(size, block, 2) < 2)
        return 1;
    bool lines = false;
    for (unsigned i = 0; i < kSamples && !lines; ++i)
        lines = LfNear(in, size / kSamples * i);
    return lines ? ThreadsFor(size, block, UsableProcessors()) : 1;
}

RegionSource::RegionSource(LogSource& in, std::uint64_t k, std::size_t block)
    : log(in), at(k * block), stop((k + 1) * block - 1)
{
}

// The bytes are looked at a little at first, as the LF is most often near.
RegionSource::Start RegionSource::FindStart(char* buf, std::size_t cap)
{
    if (at == 0)
        return Start::kFound;
    std::size_t want = 256;
    for (std::uint64_t place = at - 1; place < stop;) {
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>({std::uint64_t(want), std::uint64_t(cap), stop - place}));
        const long got = log.ReadAt(buf, n, place);
        if (got < 0)
            return Start::kReadError;
        if (got == 0)
            return Start::kNone;
        if (const void* p = std::memchr(buf, LF, static_cast<std::size_t>(got))) {
            at = place + static_cast<std::uint64_t>(static_cast<const char*>(p) - buf) + 1;
            return Start::kFound;
        }
        place += static_cast<std::uint64_t>(got);
        want = std::min(2 * want, kLook);
    }
    return Start::kNone;
}

long RegionSource::Read(char* buf, std::size_t cap)
{
    if (done)
        return 0;
    const long got = log.ReadAt(buf, cap, at);
    if (got <= 0) {
        done = true;
        log_end = got == 0;
        return got;
    }
    last = at;
    std::size_t n = static_cast<std::size_t>(got);
    if (at + n > stop) {
        const std::size_t skip = at >= stop ? 0 : static_cast<std::size_t>(stop - at);
        if (const void* p = std::memchr(buf + skip, LF, n - skip)) {
            n = static_cast<std::size_t>(static_cast<const char*>(p) - buf) + 1;
            done = lf = true;
        }
    }
    at += n;
    return static_cast<long>(n);
}

// Each wake-up is counted, and those before what the thread waits for has
// come.
template <class Ready>
void Turns::Wait(std::unique_lock<std::mutex>& lock, Seat& seat, Ready ready)
{
    while (!ready()) {
        seat.cv.wait(lock);
        woken.fetch_add(1, std::memory_order_relaxed);
        if (!ready())
            idle.fetch_add(1, std::memory_order_relaxed);
    }
}

void Turns::Open()
{
    std::lock_guard<std::mutex> lock(m);
    open = true;
    for (Seat& seat : seats)
        if (seat.wants_text)
            seat.cv.notify_one();
}

bool Turns::Take(unsigned s, std::uint64_t& k, unsigned& free)
{
    constexpr unsigned all = (1u << kTexts) - 1;
    std::unique_lock<std::mutex> lock(m);
    Seat& seat = seats[s];
    seat.wants_text = true;
    Wait(lock, seat, [&] { return ended || (open && seat.busy != all); });
    seat.wants_text = false;
    if (ended)
        return false;
    free = 0;
    while (seat.busy >> free & 1)
        ++free;
    k = std::max(taken, next);
    taken = k + 1;
    return true;
}

void Turns::Hand(unsigned s, unsigned free, std::uint64_t k, const char* p, std::size_t n, const RegionEnd& end)
{
    std::unique_lock<std::mutex> lock(m);
    if (ended || k < next)
        return;
    slots[k % kSlots] = Slot{true, p, n, end, s, free};
    seats[s].busy |= 1u << free;
    if (!writing && next == k) {
        writing = true;
        WriteReady(lock);
    }
}

Turns::Turn Turns::Await(unsigned s, std::uint64_t k)
{
    std::unique_lock<std::mutex> lock(m);
    Seat& seat = seats[s];
    seat.awaits = k;
    Wait(lock, seat, [&] { return ended || next > k || (next == k && !writing); });
    seat.awaits = kNone;
    if (ended)
        return Turn::kLogEnded;
    if (next > k)
        return Turn::kReadOver;
    writing = true;
    return Turn::kYours;
}

void Turns::Pass(std::uint64_t k, const RegionEnd& end)
{
    std::unique_lock<std::mutex> lock(m);
    Out(k, end);
    WriteReady(lock);
}

std::uint64_t Turns::Reached()
{
    std::lock_guard<std::mutex> lock(m);
    return reached;
}

// Region k is out. The regions its text reaches over are passed at once,
// and the threads that wait in them are told so; at the log's end every
// thread is.
void Turns::Out(std::uint64_t k, const RegionEnd& end)
{
    reached = end.end;
    if (end.ends_log) {
        ended = true;
        final = end;
        for (Seat& seat : seats)
            seat.cv.notify_one();
        return;
    }
    next = std::max(k + 1, RegionAfter(reached, block));
    for (Seat& seat : seats)
        if (seat.awaits != kNone && seat.awaits < next)
            seat.cv.notify_one();
}

// The thread that holds the writing writes the texts handed over, in the
// log's order, as long as the next one is there; then the writing goes to
// the thread whose turn it is, if it waits for it. The lock is let go
// while a text is written.
void Turns::WriteReady(std::unique_lock<std::mutex>& lock)
{
    for (Slot* slot; !ended && (slot = &slots[next % kSlots])->held;) {
        const Slot s = *slot;
        slot->held = false;
        lock.unlock();
        WriteText(text, s.p, s.n);
        lock.lock();
        Seat& owner = seats[s.seat];
        owner.busy &= ~(1u << s.free);
        if (owner.wants_text)
            owner.cv.notify_one();
        Out(next, s.end);
    }
    writing = false;
    for (Seat& seat : seats)
        if (seat.awaits == next && !ended)
            seat.cv.notify_one();
}

void RegionSink::Start(std::uint64_t region_k, RegionSource& from, bool turn)
{
    k = region_k;
    region = &from;
    in_turn = turn;
    dropped = false;
    held = nullptr;
    held_n = 0;
}

// The region's text, once it has read the LF that ends it, is all there is
// of it: it is held, and handed over when the region is converted.
bool RegionSink::Write(const char* p, std::size_t n)
{
    if (!in_turn && !dropped && region->AtItsLf() && !held) {
        held = p;
        held_n = n;
        return true;
    }
    if (!in_turn && !dropped)
        AwaitTurn();
    return dropped || out.Write(p, n);
}

bool RegionSink::AwaitTurn()
{
    if (turns.Await(seat, k) == Turns::Turn::kYours) {
        in_turn = true;
        return true;
    }
    dropped = true;
    region->Abandon();
    return false;
}

ThreadMemory::ThreadMemory(TextSink& out, Turns& turns, unsigned seat, std::size_t room, bool chars) : log(room)
{
    for (auto& t : texts)
        t.emplace(out, turns, seat, room, chars);
}

bool ThreadMemory::Held() const
{
    bool held = log.Held();
    for (const auto& t : texts)
        held = held && t->text.Held();
    return held;
}

std::uint64_t PlaceAfter(LogSource& in, const RegionEnd& end, std::size_t block)
{
    if (!end.ctrl_z)
        return end.end;
    char buf[4096];
    for (std::uint64_t place = end.last; place < end.end;) {
        const long got = in.ReadAt(buf, sizeof buf, place);
        if (got <= 0)
            break;
        if (const void* z = std::memchr(buf, CtrlZ, static_cast<std::size_t>(got))) {
            place += static_cast<std::uint64_t>(static_cast<const char*>(z) - buf);
            return (place / block + 1) * block;
        }
        place += static_cast<std::uint64_t>(got);
    }
    return end.end;
}

}  // namespace quorvane
