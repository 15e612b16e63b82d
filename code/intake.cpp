// The parts of the intake that are the same for every kernel.
#include <algorithm>
#include <cstring>

#include "intake.h"

namespace quorvane {

// With both directions kept, every read passes; with neither, none does.
// A zero byte, a CR or a LF is no direction marker, so a kernel's shortcut
// leaves such a read to the steps.
Options MakeOptions(const Flags& flags)
{
    Options o;
    for (int c = 0; c < 256; ++c) {
        o.keep[c] = (flags.KeepOutput || c == '<') && (flags.KeepInput || c == '>');
        o.lead[c] = c == 0 || c == CR || c == LF ? Options::kStepByStep : o.keep[c] ? Options::kTake : Options::kSkip;
    }
    o.StripAnsi = flags.StripAnsi;
    o.CRetLFeed = flags.CRetLFeed;
    o.FormatPara = flags.FormatPara;
    return o;
}

// A LF among the first 255 bytes ends the read; so do 255 bytes without a
// CR. Only a read with CRs in it is counted a character at a time.
const char* ReadEnd(const char* p, const char* end, bool eof)
{
    const std::size_t avail = static_cast<std::size_t>(end - p);
    if (const void* lf = std::memchr(p, LF, std::min(avail, kRead)))
        return static_cast<const char*>(lf) + 1;
    if (avail >= kRead && !std::memchr(p, CR, kRead))
        return p + kRead;
    std::size_t cnt = 0;
    for (const char* r = p; r < end; ++r) {
        if (*r == CR)
            continue;
        if (++cnt == kRead || *r == LF)
            return r + 1;
    }
    return eof ? end : nullptr;
}

}  // namespace quorvane
