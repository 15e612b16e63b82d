// The log intake: the reads cut out of a block of the log, the reads of the
// chosen directions kept, and each kept read's hex field cut out, passed
// through the entry steps and appended to the text.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "kernels/kernel.h"
#include "passes.h"
#include "quorvane.h"
#include "rules.h"

namespace quorvane {

// The options as the inner loops use them. A read is kept when its first
// character passes both direction tests: a '<' when lines typed at the
// keyboard are skipped, a '>' when incoming lines are.
Options MakeOptions(const Flags& flags);

// Where the read that starts at p ends: just after the first LF, or after
// 255 characters, whichever comes first, CRs not counted. Returns nullptr
// when the bytes run out first and more of the log may follow.
const char* ReadEnd(const char* p, const char* end, bool eof);

// One read line, [p, e), CRs and all. Its text ends at a zero byte; its
// first character is its direction marker; its field is the first TAB and
// the kMaxEntry characters after it. A read without a TAB has no field and
// gives no text. The kept field goes through the entry steps, and its text
// is appended at out; returns the end of the text.
template <class K>
char* KeepReadLine(const char* p, const char* e, const Options& o, char* out)
{
    if (const void* z = std::memchr(p, 0, static_cast<std::size_t>(e - p)))
        e = static_cast<const char*>(z);
    while (p < e && *p == CR)
        ++p;
    if (!o.keep[p < e ? static_cast<unsigned char>(*p) : 0])
        return out;
    const void* tab = std::memchr(p, TAB, static_cast<std::size_t>(e - p));
    if (!tab)
        return out;
    const char* window = static_cast<const char*>(tab) + 1;
    std::size_t n = std::min(static_cast<std::size_t>(e - window), kMaxEntry);
    // A CR inside the window is no character of it, so the window reaches
    // one byte further; such a window is gathered without its CRs first.
    char gathered[kMaxEntry + kPast];
    if (std::memchr(window, CR, n)) {
        n = 0;
        for (const char* r = window; r < e && n < kMaxEntry; ++r)
            if (*r != CR)
                gathered[n++] = *r;
        window = gathered;
    }
    char entry[kMaxEntry + kPast];
    char text[kMaxBytes + kPast];
    const std::size_t len = RunPasses<K>(entry, K::CutField(window, n, entry), text, o);
    return out + K::CopyCrLf(text, len, out);
}

// Converts the complete reads of [p, end) and appends their text at out;
// at the end of the log (eof), a last read without its LF is complete too.
// Returns where the first read that is not complete yet starts. The bytes
// from end on may be read, kPast of them, but never count.
template <class K>
const char* CutReads(const char* p, const char* end, bool eof, const Options& o, char*& out)
{
    char* w = out;  // a copy of its own, which the stores into the text cannot change
    while (p < end) {
        if (const char* e = K::CommonLine(p, end, o, w)) {
            p = e;
            continue;
        }
        const char* e = ReadEnd(p, end, eof);
        if (!e)
            break;
        w = KeepReadLine<K>(p, e, o, w);
        p = e;
    }
    out = w;
    return p;
}

}  // namespace quorvane
