// The writer's parts that are the same for every kernel.
#include "write.h"

#include <cstdlib>

#include "fail.h"

namespace quorvane {

TextOut::TextOut(TextSink& out, std::size_t block, bool chars)
    : w(static_cast<char*>(std::malloc(TextRoom(kRead + block, chars) + kPast))), sink(out), start(w)
{
}

TextOut::~TextOut() { std::free(start); }

void WriteText(TextSink& out, const char* text, std::size_t n)
{
    if (n && !out.Write(text, n))
        WriteFailed();
}

}  // namespace quorvane
