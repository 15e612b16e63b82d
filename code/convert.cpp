// The conversion's memory and its blocks, every kernel's conversion as the
// program runs it, and the choice of the kernel when the run starts.
#include "convert.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "kernels/all.h"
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
    land = log + (kAlign - reinterpret_cast<std::uintptr_t>(log) % kAlign) % kAlign + kFront;
}

Buffers::~Buffers()
{
    std::free(log);
    std::free(text);
}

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
    if (n && !out.Write(text, n))
        Fail("", 255);
}

template void ConvertLog<Scalar>(LogSource&, TextSink&, const Flags&, std::size_t);
template void ConvertLog<Swar>(LogSource&, TextSink&, const Flags&, std::size_t);
#if QUORVANE_HAS_SSE2
template void ConvertLog<Sse2>(LogSource&, TextSink&, const Flags&, std::size_t);
#endif

#if QUORVANE_HAS_AVX2
bool CpuHasAvx2()
{
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
           __builtin_cpu_supports("popcnt");
}
#endif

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

namespace {

using ConvertFn = void (*)(LogSource&, TextSink&, const Flags&, std::size_t);

// The kernel the build names, or the fastest one this processor runs.
ConvertFn Chosen()
{
#ifdef QUORVANE_KERNEL
    return &ConvertLog<QUORVANE_KERNEL>;
#else
#if QUORVANE_HAS_AVX2
    if (Avx2::Usable())
        return &ConvertLog<Avx2>;
#endif
    return &ConvertLog<FastestKernel>;
#endif
}

}  // namespace

void ConvertLog(LogSource& in, TextSink& out, const Flags& flags, std::size_t block)
{
    static const ConvertFn convert = Chosen();
    convert(in, out, flags, block);
}

std::string Convert(std::string_view log, const Flags& flags, std::size_t block)
{
    MemorySource in(log);
    StringSink out;
    ConvertLog(in, out, flags, block);
    return std::move(out.text);
}

}  // namespace quorvane
