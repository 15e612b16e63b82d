// The log read: in blocks, a read carried from one block to the next, the
// first Ctrl-Z, the 255-character read, the CRs and the zero bytes. Each
// complete read goes to the select stage, and what it keeps to the back end
// that makes text (or a screen) of it.
#pragma once

#include <cstddef>
#include <cstring>

#include "convert.h"
#include "kernels/kernel.h"
#include "rules.h"
#include "select.h"

namespace quorvane {

// The memory the log is read into, set up once before anything is read: a
// block, with room in front of it for a read carried over from the block
// before and kPast spare bytes after it.
class LogBlocks {
public:
    // Room for a carried read: under 255 bytes, as it has no CRs, and a
    // whole number of cache lines, so that each block lands on one: the
    // system copies into a buffer that is not aligned at a third of the speed.
    static constexpr std::size_t kFront = 256;
    static constexpr std::size_t kAlign = 64;
    static_assert(kFront >= kRead && kFront % kAlign == 0, "a carried read fits in front of the block");

    // Held() is false when the memory could not be had.
    explicit LogBlocks(std::size_t block);
    bool Held() const { return memory != nullptr; }
    ~LogBlocks();
    LogBlocks(const LogBlocks&) = delete;
    LogBlocks& operator=(const LogBlocks&) = delete;

    const std::size_t block;
    char* land = nullptr;  // where each block is read to

private:
    char* const memory;
};

// The read that a block's end cut short, [p, end), moved without its CRs to
// just before land, where the next block is read to. Returns its length.
std::size_t Carry(const char* p, const char* end, char* land);

// Hands every complete read of [p, end) that the select stage keeps to
// back, after letting back take what it can in one step; at the end of the
// log (eof), a last read without its LF is complete too. Returns where the
// first read that is not complete yet starts. The bytes from end on may be
// read, kPast of them, but never count.
template <class K, class Back>
const char* CutReads(const char* p, const char* end, bool eof, const FlagTables& t, Back& back)
{
    char held[kRead + kPast];
    char digits[kMaxEntry + kPast];
    while (p < end) {
        p = back.TakeCommon(p, end);
        Read r;
        if (p >= end || !K::CutRead(p, end, eof, held, r))
            break;
        std::size_t n;
        const Selected s = SelectField<K>(r.text, r.n, t, digits, n);
        if (s == Selected::kField)
            back.Take(r.text[0], digits, n);
        if (s != Selected::kNoTab)
            p = r.next;
        else
            p = r.next[-1] == LF ? PastTabless(r.next, end) : K::PastTablessReads(r.next, end);
    }
    return p;
}

// How the reading of a log came to its end.
enum class Ending { kEnd, kCtrlZ, kReadError };

// Reads the log from in, block by block into log, and hands its reads to
// back, which gets EndOfBlock() after each block. The first Ctrl-Z ends
// the log.
template <class K, class Back>
Ending ReadLog(LogSource& in, LogBlocks& log, const FlagTables& t, Back& back)
{
    std::size_t carried = 0;
    for (Ending ending = Ending::kEnd;;) {
        const long got = in.Read(log.land, log.block);
        if (got < 0)
            return Ending::kReadError;
        bool eof = got == 0;
        const char* end = log.land + got;
        if (const void* z = std::memchr(log.land, CtrlZ, static_cast<std::size_t>(got))) {
            end = static_cast<const char*>(z);
            eof = true;
            ending = Ending::kCtrlZ;
        }
        const char* p = CutReads<K>(log.land - carried, end, eof, t, back);
        back.EndOfBlock();
        if (eof)
            return ending;
        carried = Carry(p, end, log.land);
    }
}

}  // namespace quorvane
