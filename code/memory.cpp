// The screen mode's memory, and the runs of bytes kept in it.
#include "memory.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "fail.h"

namespace quorvane {

void* Memory::Get(std::size_t n)
{
    void* p = Take(std::max<std::size_t>(n, 1));
    if (!p) {
        out.Discard();
        OutOfMemory();
    }
    return p;
}

void Bytes::Swap(Bytes& other)
{
    std::swap(m, other.m);
    std::swap(p, other.p);
    std::swap(n, other.n);
    std::swap(cap, other.cap);
}

char* Bytes::Room(std::size_t more)
{
    if (n + more > cap) {
        const std::size_t grown = std::max({cap * 2, n + more, std::size_t(256)});
        char* q = static_cast<char*>(m->Get(grown));
        if (n)
            std::memcpy(q, p, n);
        std::free(p);
        p = q;
        cap = grown;
    }
    return p + n;
}

void Bytes::Add(const char* q, std::size_t k)
{
    if (!k)
        return;
    std::memcpy(Room(k), q, k);
    n += k;
}

}  // namespace quorvane
