// The entry steps: the hex digits of one field decoded, the bytes filtered
// into text, and the text joined into paragraphs when FormatPara is set.
// No step looks from one entry into the next.
#pragma once

#include <cstddef>

#include "kernels/kernel.h"
#include "rules.h"

namespace quorvane {

// Runs the steps in order over the n digits at entry and writes the text at
// text; returns its length, at most kMaxBytes. Both buffers keep kPast spare
// bytes, as the kernels need.
template <class K>
std::size_t RunPasses(const char* entry, std::size_t n, char* text, const Options& o)
{
    char bytes[kMaxBytes + kPast];
    const std::size_t m = K::DecodeHex(entry, n, bytes);
    if (!o.FormatPara)
        return K::FilterText(bytes, m, text, o.StripAnsi, o.CRetLFeed);
    char lines[kMaxBytes + kPast];
    const std::size_t n2 = K::FilterText(bytes, m, lines, o.StripAnsi, o.CRetLFeed);
    return K::JoinParagraphs(lines, n2, text);
}

}  // namespace quorvane
