// The entry steps: the hex digits of one field decoded, the bytes filtered
// into text, and the text joined into paragraphs when FormatPara is set;
// and the text back end, which runs them on each field the select stage
// keeps and hands the text to the writer. No step looks from one entry into
// the next.
#pragma once

#include <cstddef>

#include "kernels/kernel.h"
#include "rules.h"
#include "write.h"

namespace quorvane {

// The filter, which under /e keeps the host's characters from 0x80 up.
template <class K>
std::size_t Filter(const char* bytes, std::size_t m, char* text, const FlagTables& t)
{
    return t.Chars ? K::FilterChars(bytes, m, text, t.StripAnsi, t.CRetLFeed, t.upper)
                   : K::FilterText(bytes, m, text, t.StripAnsi, t.CRetLFeed);
}

// Runs the steps in order over the n digits at entry and writes the text at
// text; returns its length, at most kMaxBytes. Both buffers keep kPast spare
// bytes, as the kernels need. The characters from 0x80 up are still one
// byte each: they become UTF-8 on the way out.
template <class K>
std::size_t RunPasses(const char* entry, std::size_t n, char* text, const FlagTables& t)
{
    char bytes[kMaxBytes + kPast];
    const std::size_t m = K::DecodeHex(entry, n, bytes);
    if (!t.FormatPara)
        return Filter<K>(bytes, m, text, t);
    char lines[kMaxBytes + kPast];
    const std::size_t n2 = Filter<K>(bytes, m, lines, t);
    return K::JoinParagraphs(lines, n2, text);
}

// The text made of the kept fields. A kernel with a shortcut takes the
// common lines from the log to the text in one step.
template <class K>
class TextBack {
public:
    TextBack(const FlagTables& tables, TextOut& text) : t(tables), out(text) {}

    const char* TakeCommon(const char* p, const char* end)
    {
        if constexpr (K::kShortcut)
            return K::CommonLines(p, end, t, out.w);
        return p;
    }
    void Take(char, const char* digits, std::size_t n)
    {
        char text[kMaxBytes + kPast];
        const std::size_t m = RunPasses<K>(digits, n, text, t);
        if (t.Chars)
            out.AppendUtf8<K>(text, m, t.upper);
        else
            out.Append<K>(text, m);
    }
    void EndOfBlock() { out.Flush(); }

private:
    const FlagTables& t;
    TextOut& out;
};

}  // namespace quorvane
