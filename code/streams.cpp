// The streams behind the intake and the writer: files for the program, memory
// for the tests and the fuzzer. Both run the same conversion code.
#include <algorithm>
#include <cstring>

#include "quorvane.h"

namespace quorvane {

long FileSource::Read(char* buf, std::size_t cap)
{
    std::size_t got = std::fread(buf, 1, cap, in);
    if (got == 0 && std::ferror(in))
        return -1;
    return static_cast<long>(got);
}

bool FileSink::Write(const char* p, std::size_t n) { return std::fwrite(p, 1, n, out) == n; }

long MemorySource::Read(char* buf, std::size_t cap)
{
    std::size_t n = std::min(cap, rest.size());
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

std::string Convert(std::string_view log, const Flags& flags)
{
    MemorySource in(log);
    LineTable texbuf = ReadLog(in, flags);
    RunPasses(texbuf, flags);
    StringSink out;
    WriteText(texbuf, out);
    return std::move(out.text);
}

}  // namespace quorvane
