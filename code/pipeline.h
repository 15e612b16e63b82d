// The conversion with the kernel K for its inner loops, its stages in the
// order the data flows: the log read in blocks and its reads cut out
// (read.h), the field of each kept read cut (select.h), the entry steps run
// on it (passes.h), and its text written (write.h).
#pragma once

#include <cstddef>

#include "charset.h"
#include "convert.h"
#include "fail.h"
#include "parallel.h"
#include "passes.h"
#include "read.h"
#include "screen.h"
#include "select.h"
#include "write.h"

namespace quorvane {

// The screen mode, on one thread: a terminal has one state.
template <class K>
void ScreenWith(LogSource& in, TextSink& out, const Flags& flags, std::size_t block)
{
    const FlagTables t = TablesOf(flags);
    LogBlocks log(block);
    if (!log.Held())
        OutOfMemory();
    Memory memory(out);
    ScreenRecord record(out, memory);
    // A code page names every byte from 0x80 up; else the host writes UTF-8.
    const HostChars::Page page = IsCodePage(flags.Charset) ? UpperCodePoints(flags.Charset) : nullptr;
    ScreenText screen({flags.ScreenCols, flags.ScreenRows}, page, record, memory);
    ScreenBack<K> back(screen, record);
    if (ReadLog<K>(in, log, t, back) == Ending::kReadError) {
        out.Discard();
        ReadFailed();
    }
    screen.Finish();
    record.Flush();
}

// Every buffer is taken before the log is read, so that running out of
// memory can happen only then. A read error takes back the text written so
// far, where out can. A big log on disk is converted on several threads
// (parallel.h); threads, when it is not 0, says on how many.
template <class K>
void ConvertWith(LogSource& in, TextSink& out, const Flags& flags, std::size_t block, unsigned threads)
{
    if (flags.Screen) {
        ScreenWith<K>(in, out, flags, block);
        return;
    }
    const FlagTables t = TablesOf(flags);
    std::uint64_t size = 0;
    const bool sized = in.Size(size);
    if (threads == 0)
        threads = sized ? ThreadsFor(in, size, block) : 1;
    if (threads > 1 && sized) {
        ConvertInParallel<K>(in, out, t, block, threads, size);
        return;
    }
    LogBlocks log(block);
    TextOut text(out, block, t.Chars);
    if (!log.Held() || !text.Held())
        OutOfMemory();
    TextBack<K> back(t, text);
    if (ReadLog<K>(in, log, t, back) == Ending::kReadError) {
        out.Discard();
        ReadFailed();
    }
}

}  // namespace quorvane
