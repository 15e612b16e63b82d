// The conversion as a pipeline over one block of the log at a time: read a
// block, cut its complete reads and convert them, write their text, and
// reuse the same memory for the next block. A read cut by the block's end
// waits for the next one.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "intake.h"
#include "kernels/all.h"
#include "kernels/kernel.h"
#include "quorvane.h"
#include "rules.h"

namespace quorvane {

// The memory of a run, set up once before anything is read: the block the
// log is read into, with room in front of it for a read carried over from
// the block before and kPast spare bytes after it, and the text that one
// block makes. The text of a read is never longer than the read, so a
// block's text always fits. Running out of memory can happen here and
// nowhere else.
class Buffers {
public:
    // Room for a carried read: under 255 bytes, as it has no CRs, and a
    // whole number of cache lines, so that each block lands on one: the
    // system copies into a buffer that is not aligned at a third of the speed.
    static constexpr std::size_t kFront = 256;
    static constexpr std::size_t kAlign = 64;
    static_assert(kFront >= kRead && kFront % kAlign == 0, "a carried read fits in front of the block");

    explicit Buffers(std::size_t block);
    ~Buffers();
    Buffers(const Buffers&) = delete;
    Buffers& operator=(const Buffers&) = delete;

    char* const log;
    char* const text;
    char* land = nullptr;  // where each block is read to
};

// The read that a block's end cut short, [p, end), moved without its CRs to
// just before land, where the next block is read to. Returns its length.
std::size_t Carry(const char* p, const char* end, char* land);

// The text goes out after every block, so text from a pipe or a terminal
// appears as soon as its log line is in. A failed write ends the run.
void WriteText(TextSink& out, const char* text, std::size_t n);

// Reads the log from in in blocks of up to block bytes and writes its text
// to out, with the kernel K for the inner loops. The first Ctrl-Z ends the
// log. A read error takes back the text written so far, where out can.
template <class K>
void ConvertLog(LogSource& in, TextSink& out, const Flags& flags, std::size_t block)
{
    const Options o = MakeOptions(flags);
    Buffers buf(block);
    std::size_t carried = 0;
    for (bool eof = false; !eof;) {
        const long got = in.Read(buf.land, block);
        if (got < 0) {
            out.Discard();
            Fail("Read Error !\n", 5);
        }
        eof = got == 0;
        const char* end = buf.land + got;
        if (const void* z = std::memchr(buf.land, CtrlZ, static_cast<std::size_t>(got))) {
            end = static_cast<const char*>(z);
            eof = true;
        }
        char* w = buf.text;
        const char* p = CutReads<K>(buf.land - carried, end, eof, o, w);
        WriteText(out, buf.text, static_cast<std::size_t>(w - buf.text));
        carried = Carry(p, end, buf.land);
    }
}

// The same conversion of a log held in memory, read in pieces of at most
// piece bytes, as a pipe may give them.
template <class K>
std::string Convert(std::string_view log, const Flags& flags, std::size_t block = kBlock,
                    std::size_t piece = ~std::size_t(0))
{
    MemorySource in(log, piece);
    StringSink out;
    ConvertLog<K>(in, out, flags, block);
    return std::move(out.text);
}

}  // namespace quorvane

#include "kernels/choice.h"
