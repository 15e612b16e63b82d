// The screen mode's memory. Every buffer of its rooms, libvterm's among
// them, comes from one Memory, so that running out of it anywhere ends the
// run the same way: the text written taken back, "Out of Memory !" and
// status 4. Its size is that of one screen and a little state, whatever
// the log's length.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <string_view>

#include "convert.h"

namespace quorvane {

class Memory {
public:
    explicit Memory(TextSink& text) : out(text) {}
    virtual ~Memory() = default;
    Memory(const Memory&) = delete;
    Memory& operator=(const Memory&) = delete;

    // n zeroed bytes, at least one, which std::free gives back; when there
    // are none, the run ends.
    void* Get(std::size_t n);

protected:
    // n zeroed bytes, or nullptr when there are none.
    virtual void* Take(std::size_t n) { return std::calloc(1, n); }

private:
    TextSink& out;
};

// A run of bytes in memory from a Memory, grown as it is added to and kept
// at its largest, so that a long log allocates no more once its buffers
// have grown to a screen's size.
class Bytes {
public:
    explicit Bytes(Memory& memory) : m(&memory) {}
    ~Bytes() { std::free(p); }
    Bytes(const Bytes&) = delete;
    Bytes& operator=(const Bytes&) = delete;
    void Swap(Bytes& other);

    // Room for more bytes after the n there are; Add appends them.
    char* Room(std::size_t more);
    void Add(const char* q, std::size_t k);
    void Add(std::string_view s) { Add(s.data(), s.size()); }
    void Clear() { n = 0; }

    const char* data() const { return p; }
    std::size_t size() const { return n; }
    std::string_view View() const { return {p, n}; }
    // Makes the bytes end at end, a place inside the room.
    void EndAt(const char* end) { n = static_cast<std::size_t>(end - p); }

private:
    Memory* m;
    char* p = nullptr;
    std::size_t n = 0, cap = 0;
};

}  // namespace quorvane
