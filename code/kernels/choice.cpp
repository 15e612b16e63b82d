// The conversions of the kernels that every processor of the build's kind
// runs, and the choice of the kernel when the run starts: the one the build
// names, or the fastest this processor has.
#include "choice.h"

#include "all.h"

namespace quorvane {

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

}  // namespace quorvane
