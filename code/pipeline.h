// The conversion with the kernel K for its inner loops, its stages in the
// order the data flows: the log read in blocks and its reads cut out
// (read.h), the field of each kept read cut (select.h), the entry steps run
// on it (passes.h), and its text written (write.h).
#pragma once

#include <cstddef>

#include "convert.h"
#include "fail.h"
#include "passes.h"
#include "read.h"
#include "select.h"
#include "write.h"

namespace quorvane {

// Every buffer is taken before the log is read, so that running out of
// memory can happen only then. A read error takes back the text written so
// far, where out can.
template <class K>
void ConvertWith(LogSource& in, TextSink& out, const Flags& flags, std::size_t block)
{
    const FlagTables t = TablesOf(flags);
    LogBlocks log(block);
    TextOut text(out, block);
    TextBack<K> back(t, text);
    if (!ReadLog<K>(in, log, t, back)) {
        out.Discard();
        ReadFailed();
    }
}

}  // namespace quorvane
