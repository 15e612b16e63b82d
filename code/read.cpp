// The parts of the log read that are the same for every kernel.
#include "read.h"

#include <cstdint>
#include <cstdlib>

namespace quorvane {

LogBlocks::LogBlocks(std::size_t size)
    : block(size), memory(static_cast<char*>(std::calloc(1, kAlign + kFront + size + kPast)))
{
    if (memory)
        land = memory + (kAlign - reinterpret_cast<std::uintptr_t>(memory) % kAlign) % kAlign + kFront;
}

LogBlocks::~LogBlocks() { std::free(memory); }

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

}  // namespace quorvane
