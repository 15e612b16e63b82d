// The conversion with each kernel of the build, and the one a run uses.
#pragma once

#include <cstddef>
#include <string_view>

#include "convert.h"

namespace quorvane {

struct Engine {
    const char* name;  // the kernel's
    bool (*usable)();  // true where this processor runs the kernel
    void (*convert)(LogSource& in, TextSink& out, const Flags& flags, std::size_t block, unsigned threads);
};

// The engine of the kernel called name, or nullptr when the build has none.
const Engine* EngineNamed(std::string_view name);

// The engine of the kernel K, for the tests, which run every one.
template <class K>
const Engine& EngineOf()
{
    return *EngineNamed(K::kName);
}

// The engine a run uses: the one the build names, or the fastest one this
// processor runs.
const Engine& ChosenEngine();

}  // namespace quorvane
