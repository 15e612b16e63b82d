// The text on its way out: each entry's text with its LFs as CR LF, held
// for a block and then written to the text file in one piece.
#pragma once

#include <cstddef>

#include "convert.h"
#include "kernels/kernel.h"
#include "rules.h"

namespace quorvane {

// Writes n bytes of text to out; a failed write ends the run.
void WriteText(TextSink& out, const char* text, std::size_t n);

// The most text the reads of log bytes of the log make. The text of a read
// comes from its field: a TAB, then digits, two of which make a byte of
// text, which goes out as one or two bytes (LF as CR LF), or under /e
// (chars) up to three, in UTF-8. So the text of a read is never longer than
// the read, or under /e one and a half times as long.
constexpr std::size_t TextRoom(std::size_t log, bool chars) { return chars ? log + (log + 1) / 2 : log; }

// The text of one block of the log, and that of a read carried into it.
class TextOut {
public:
    // Held() is false when the memory could not be had.
    TextOut(TextSink& sink, std::size_t block, bool chars);
    bool Held() const { return start != nullptr; }
    ~TextOut();
    TextOut(const TextOut&) = delete;
    TextOut& operator=(const TextOut&) = delete;

    // The text every LF of which goes out as CR LF, appended with the
    // kernel K.
    template <class K>
    void Append(const char* text, std::size_t n)
    {
        w += K::CopyCrLf(text, n, w);
    }
    // The same under /e, the characters from 0x80 up in UTF-8.
    template <class K>
    void AppendUtf8(const char* text, std::size_t n, const UpperHalf& upper)
    {
        w += K::CopyUtf8(text, n, w, upper);
    }
    // The text goes out after every block, so text from a pipe or a
    // terminal appears as soon as its log line is in.
    void Flush()
    {
        WriteText(sink, start, static_cast<std::size_t>(w - start));
        w = start;
    }

    char* w;  // where the next text goes

private:
    TextSink& sink;
    char* const start;
};

}  // namespace quorvane
