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
    virtual ~Memory();
    Memory(const Memory&) = delete;
    Memory& operator=(const Memory&) = delete;

    // n zeroed bytes, at least one, which std::free gives back; when there
    // are none, the run ends.
    void* Get(std::size_t n);

    // The same for the terminal's blocks, which Drop gives back: the
    // largest few it gave back are kept for the next ones of about their
    // size, so that a window resized back and forth takes no new pages of
    // the system each time.
    void* Block(std::size_t n);
    void Drop(void* block);

protected:
    // n zeroed bytes, or nullptr when there are none.
    virtual void* Allocate(std::size_t n) { return std::calloc(1, n); }

private:
    // A block's size stands in front of it, on a line of its own.
    static constexpr std::size_t kHead = 16;
    // Blocks this large or larger are kept, this many at most.
    static constexpr std::size_t kLarge = std::size_t(1) << 16;
    static constexpr int kKept = 1;

    TextSink& out;
    void* kept[kKept] = {};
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
