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

// The text of one block of the log. The text of a read is never longer
// than the read, so a block's text, and that of a read carried into it,
// always fits.
class TextOut {
public:
    // Held() is false when the memory could not be had.
    TextOut(TextSink& sink, std::size_t block);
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
