// The conversion with the kernel the build runs, and the streams in memory
// that the tests and the fuzzer convert through.
#include <algorithm>
#include <cstring>

#include "convert.h"
#include "kernels/all.h"
#include "quorvane.h"

namespace quorvane {

long MemorySource::Read(char* buf, std::size_t cap)
{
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

void ConvertLog(LogSource& in, TextSink& out, const Flags& flags, std::size_t block)
{
    ConvertLog<Kernel>(in, out, flags, block);
}

std::string Convert(std::string_view log, const Flags& flags, std::size_t block)
{
    return Convert<Kernel>(log, flags, block);
}

}  // namespace quorvane
