// The streams in memory, and the conversion through them.
#include "in_memory.h"

#include <algorithm>
#include <cstring>

namespace quorvane {

// Serves a log from memory by two independent routes, the cursor that Read and SkipTo move and
// ReadAt's absolute places, and gathers the converted text in a string that Convert hands back.
long MemorySource::Read(char* buf, std::size_t cap)
{
    const std::size_t n = std::min({cap, most, rest.size()});
    if (n)
        std::memcpy(buf, rest.data(), n);
    rest.remove_prefix(n);
    return static_cast<long>(n);
}

bool MemorySource::Size(std::uint64_t& size)
{
    size = whole.size();
    return true;
}

long MemorySource::ReadAt(char* buf, std::size_t cap, std::uint64_t at)
{
    // Tested first, since past the end the subtraction below would wrap to a huge count.
    if (at >= whole.size())
        return 0;
    const std::size_t n = std::min({cap, most, whole.size() - static_cast<std::size_t>(at)});
    std::memcpy(buf, whole.data() + at, n);
    return static_cast<long>(n);
}

void MemorySource::SkipTo(std::uint64_t at)
{
    // Clamped because substr throws past the end; a later Read then gives 0.
    rest = whole.substr(static_cast<std::size_t>(std::min<std::uint64_t>(at, whole.size())));
}

bool StringSink::Write(const char* p, std::size_t n)
{
    text.append(p, n);
    return true;
}

std::string Convert(const Engine& e, std::string_view log, const Flags& flags, std::size_t block, std::size_t piece,
                    unsigned threads)
{
    MemorySource in(log, piece);
    StringSink out;
    e.convert(in, out, flags, block, threads);
    // A local's member is not moved implicitly, so a plain return would copy the whole text.
    return std::move(out.text);
}

std::string Convert(std::string_view log, const Flags& flags, std::size_t block)
{
    return Convert(ChosenEngine(), log, flags, block, ~std::size_t(0), 0);
}

}  // namespace quorvane
