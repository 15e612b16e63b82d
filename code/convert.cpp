// The conversion's memory and its blocks, and the streams in memory that the
// tests and the fuzzer convert through.
#include "convert.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "quorvane.h"

namespace quorvane {

Buffers::Buffers(std::size_t block)
    : log(static_cast<char*>(std::calloc(1, kAlign + kFront + block + kPast))),
      text(static_cast<char*>(std::malloc(kFront + block + kPast)))
{
    if (!log || !text) {
        std::free(log);
        std::free(text);
        Fail("Out of Memory !\n", 4);
    }
    // The outer remainder makes the shift 0 when log is already aligned; 16 bytes past a boundary
    // it is kAlign - 16. land is then kFront past an aligned address.
    land = log + (kAlign - reinterpret_cast<std::uintptr_t>(log) % kAlign) % kAlign + kFront;
}

Buffers::~Buffers()
{
    std::free(log);
    std::free(text);
}

// Moves an unfinished line, without its CRs, to end right at land, so the next block read there
// continues it. At most kRead bytes other than CR may remain.
std::size_t Carry(const char* p, const char* end, char* land)
{
    char held[kRead] = {};
    std::size_t n = 0;
    for (; p < end; ++p)
        if (*p != CR)
            held[n++] = *p;
    std::memcpy(land - n, held, n);
    return n;
}

void WriteText(TextSink& out, const char* text, std::size_t n)
{
    // An empty text never reaches the sink.
    if (n && !out.Write(text, n))
        Fail("", 255);
}

long MemorySource::Read(char* buf, std::size_t cap)
{
    // piece limits each read, so callers meet short reads before the end; 0 means the log is used
    // up.
    const std::size_t n = std::min({cap, piece, rest.size()});
    if (n)
        std::memcpy(buf, rest.data(), n);
    rest.remove_prefix(n);
    return static_cast<long>(n);
}

bool StringSink::Write(const char* p, std::size_t n)
{
    text.append(p, n);
    return true;
}

std::string Convert(std::string_view log, const Flags& flags, std::size_t block)
{
    MemorySource in(log);
    StringSink out;
    ConvertLog(in, out, flags, block);
    return std::move(out.text);
}

}  // namespace quorvane
