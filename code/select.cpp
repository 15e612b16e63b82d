// The direction tables, the same for every kernel.
#include "select.h"

#include <cstring>

#include "charset.h"
#include "utf8.h"

namespace quorvane {

namespace {

// Each byte from 0x80 up of the set as a character in UTF-8; under /eutf8,
// code page 437's.
UpperHalf UpperOf(int charset)
{
    UpperHalf up;
    up.utf8 = charset == kUtf8;
    up.every = true;
    const std::uint16_t* cps = UpperCodePoints(charset);
    for (std::size_t i = 0; i < up.chars.size(); ++i) {
        Utf8Char& c = up.chars[i];
        char bytes[kUtf8Max] = {};
        if (cps[i])
            c.n = static_cast<unsigned char>(Utf8(cps[i], bytes) - bytes);
        std::memcpy(c.bytes, bytes, sizeof c.bytes);
        up.every &= c.n != 0;
        up.out[0x80 + i] = c;
    }
    for (std::size_t b = 0; b < 0x80; ++b)
        up.out[b] = {{static_cast<char>(b)}, 1};
    up.out[LF] = {{CR, LF}, 2};
    return up;
}

}  // namespace

// With both directions kept, every read passes; with neither, none does.
// A zero byte, a CR or a LF is no direction marker, so the shortcut leaves
// such a read to the steps.
FlagTables TablesOf(const Flags& flags)
{
    FlagTables t;
    for (int c = 0; c < 256; ++c) {
        t.keep[c] = (flags.KeepOutput || c == '<') && (flags.KeepInput || c == '>');
        t.lead[c] = c == 0 || c == CR || c == LF ? FlagTables::kStepByStep
                    : t.keep[c]                  ? FlagTables::kTake
                                                 : FlagTables::kSkip;
    }
    t.StripAnsi = flags.StripAnsi;
    t.CRetLFeed = flags.CRetLFeed;
    t.FormatPara = flags.FormatPara;
    t.Chars = flags.Charset != kNoCharset;
    if (t.Chars)
        t.upper = UpperOf(flags.Charset);
    return t;
}

// Every LF ends a read, so the reads after the last LF before the TAB are
// the ones that may hold it.
const char* PastTabless(const char* p, const char* end)
{
    const void* tab = std::memchr(p, TAB, static_cast<std::size_t>(end - p));
    const char* q = tab ? static_cast<const char*>(tab) : end;
    while (q > p && q[-1] != LF)
        --q;
    return q;
}

}  // namespace quorvane
