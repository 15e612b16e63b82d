// The screen mode's memory, and the runs of bytes kept in it.
#include "memory.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "fail.h"

namespace quorvane {

void* Memory::Get(std::size_t n)
{
    void* p = Allocate(std::max<std::size_t>(n, 1));
    if (!p) {
        out.Discard();
        OutOfMemory();
    }
    return p;
}

Memory::~Memory()
{
    for (void*& k : kept)
        std::free(k);
}

namespace {

std::size_t& SizeOf(void* head) { return *static_cast<std::size_t*>(head); }

}  // namespace

// One kept that holds n bytes, and no more than twice as many, is used
// again.
void* Memory::Block(std::size_t n)
{
    for (void*& k : kept) {
        if (k && SizeOf(k) >= n && SizeOf(k) / 2 <= n) {
            void* head = k;
            k = nullptr;
            std::memset(static_cast<char*>(head) + kHead, 0, n);
            return static_cast<char*>(head) + kHead;
        }
    }
    void* head = Get(kHead + n);
    SizeOf(head) = n;
    return static_cast<char*>(head) + kHead;
}

// A large block takes the place of a smaller one kept, or of none.
void Memory::Drop(void* block)
{
    if (!block)
        return;
    void* head = static_cast<char*>(block) - kHead;
    if (SizeOf(head) >= kLarge) {
        void** smallest = &kept[0];
        for (void*& k : kept)
            if (!k || (*smallest && SizeOf(k) < SizeOf(*smallest)))
                smallest = &k;
        if (!*smallest || SizeOf(*smallest) < SizeOf(head))
            std::swap(*smallest, head);
    }
    std::free(head);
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
