// The conversion built for every kernel of the list, and the choice among
// them when a run starts.
#include <array>
#include <cstring>

#include "engine.h"
#include "kernels/list.h"
#include "pipeline.h"

namespace quorvane {

namespace {

template <class... K>
constexpr std::array<Engine, sizeof...(K)> EnginesOf(KernelList<K...>)
{
    return {Engine{K::kName, &K::Usable, &ConvertWith<K>}...};
}

// In the order of the list, from the plain statement to the fastest.
constexpr auto kEngines = EnginesOf(AllKernels{});

#ifdef QUORVANE_KERNEL
static_assert(KernelBuilt(QUORVANE_KERNEL), "QUORVANE_KERNEL names a kernel this build does not have");
#endif

const Engine& Choose()
{
#ifdef QUORVANE_KERNEL
    return *EngineNamed(QUORVANE_KERNEL);
#else
    const Engine* fastest = &kEngines[0];
    for (const Engine& e : kEngines)
        if (e.usable())
            fastest = &e;
    return *fastest;
#endif
}

}  // namespace

const Engine* EngineNamed(std::string_view name)
{
    for (const Engine& e : kEngines)
        if (name == e.name)
            return &e;
    return nullptr;
}

const Engine& ChosenEngine()
{
    static const Engine& chosen = Choose();
    return chosen;
}

void ConvertLog(LogSource& in, TextSink& out, const Flags& flags, std::size_t block, unsigned threads)
{
    ChosenEngine().convert(in, out, flags, block, threads);
}

}  // namespace quorvane
