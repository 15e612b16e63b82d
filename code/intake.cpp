// The log intake: the log read as text, read lines chosen by direction, and
// each kept line's hex field cut out into the line table.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "quorvane.h"
#include "words.h"

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace quorvane {

namespace {

constexpr std::size_t kRead = 255;       // characters one read takes at most
constexpr std::size_t kWindow = 40;      // the field: a TAB and 39 characters
constexpr std::size_t kChunk = 1 << 20;  // bytes asked of the source at a time, at most
constexpr std::size_t kFirstChunk = 1 << 12;

// TAB, LF, VT, FF, CR and space, and no other value.
bool IsSpace(unsigned char c) { return c == ' ' || (c >= 9 && c <= 13); }

// Where the read that starts at p ends: just after the first LF, or after 255
// characters, whichever comes first. CRs are not characters of the text, so
// they are skipped, not counted. Returns nullptr when the bytes run out first
// and more of the log may follow.
const char* ReadEnd(const char* p, const char* end, bool eof)
{
    std::size_t avail = static_cast<std::size_t>(end - p);
    if (const void* lf = std::memchr(p, '\n', std::min(avail, kRead)))
        return static_cast<const char*>(lf) + 1;
    if (avail >= kRead && !std::memchr(p, '\r', kRead))
        return p + kRead;  // 255 characters, none of them a CR
    std::size_t cnt = 0;
    for (const char* r = p; r < end; ++r) {
        if (*r == '\r')
            continue;
        if (++cnt == kRead || *r == '\n')
            return r + 1;
    }
    return eof ? end : nullptr;
}

// The first TAB of [p, e). In a log line it is almost always the second
// character, after the direction marker, so that is tried first.
const char* FindTab(const char* p, const char* e)
{
    if (e - p >= 2 && p[0] != '\t' && p[1] == '\t')
        return p + 1;
    return static_cast<const char*>(std::memchr(p, '\t', static_cast<std::size_t>(e - p)));
}

// Copies the non-whitespace bytes of [r, e) to w and returns the end of the
// copy. Sets cr when a CR was among the bytes. Hex fields come as groups of
// eight digits between single spaces, padded with spaces: a word of eight
// bytes none of which can be whitespace is copied at once, with the space
// after it stepped over, and a tail of whitespace is stepped over at once.
// A word may be read past e but never past stop.
char* CopyField(const char* r, const char* e, const char* stop, char* w, bool& cr)
{
    while (r < e) {
        if (stop - r >= 8) {
            const std::uint64_t x = Load8(r);
            if (e - r >= 8 && !AnyBelow(x, 0x21)) {
                Store8(w, x);
                w += 8;
                r += 8;
                r += r < e && *r == ' ';
                continue;
            }
            if (e - r < 8) {
                // The high bits of the bytes before e. A carry out of a byte
                // only ever reaches the bytes after it, which are not looked at.
                const std::uint64_t tail = kHighs >> (8 * (8 - (e - r)));
                const std::uint64_t space = InRange(x, 9, 13) | InRange(x, ' ', ' ');
                if (!(x & tail) && (space & tail) == tail) {
                    cr |= (InRange(x, '\r', '\r') & tail) != 0;
                    return w;
                }
            }
        }
        unsigned char c = static_cast<unsigned char>(*r++);
        cr |= c == '\r';
        *w = static_cast<char>(c);
        w += !IsSpace(c);
    }
    return w;
}

// One read line, [p, e), CRs and all, in a buffer that holds bytes up to
// stop. The text ends at a zero byte; the direction marker is its first
// character; the field is the first TAB and the 39 characters after it, with
// the whitespace left out. A line without a TAB has no field and gives no
// entry.
void KeepReadLine(const char* p, const char* e, const char* stop, const Flags& flags, LineTable& texbuf)
{
    if (const void* z = std::memchr(p, 0, static_cast<std::size_t>(e - p)))
        e = static_cast<const char*>(z);
    const char* q = p;
    while (q < e && *q == '\r')
        ++q;
    int first = q < e ? static_cast<unsigned char>(*q) : 0;
    if (!flags.KeepOutput && first != '<')
        return;
    if (!flags.KeepInput && first != '>')
        return;
    const char* tab = FindTab(q, e);
    if (!tab)
        return;
    char* entry = texbuf.Reserve();
    // CRs are not characters of the text, so a CR inside the window widens it
    // by one byte. Only a window that stops short of the line's end can be
    // widened; such a window is copied again, a byte at a time.
    bool cr = false;
    const bool whole = e - tab <= static_cast<std::ptrdiff_t>(kWindow);
    // The TAB opens the window and is whitespace itself.
    char* w = CopyField(tab + 1, whole ? e : tab + kWindow, stop, entry, cr);
    if (cr && !whole) {
        w = entry;
        std::size_t left = kWindow;
        for (const char* r = tab; left && r < e; ++r) {
            unsigned char c = static_cast<unsigned char>(*r);
            if (c == '\r')
                continue;
            --left;
            *w = static_cast<char>(c);
            w += !IsSpace(c);
        }
    }
    texbuf.Commit(static_cast<std::size_t>(w - entry));
}

#if QUORVANE_SSE2
// The common read line, taken from the 64 bytes at p at once: its LF among
// them, no zero byte or Ctrl-Z before that, and the direction marker then a
// TAB at the front, with no CR before the marker. The read ends at the LF;
// the window is cut from the masks of whitespace and CRs, and each run of
// other bytes is copied sixteen bytes at a time (the table's spare bytes take
// what a copy writes past the entry).
// Returns the end of the read, or nullptr for a line that goes the long way.
const char* KeepCommonLine(const char* p, const char* end, const Flags& flags, LineTable& texbuf)
{
    if (end - p < 64)
        return nullptr;
    const Vec x[4] = {Load16(p), Load16(p + 16), Load16(p + 32), Load16(p + 48)};
    // One bit per byte: LFs, the bytes that end the text or the log, and,
    // where the window can lie, whitespace and CRs.
    std::uint64_t lf = 0, ends = 0, space = 0, cr = 0;
    for (int i = 0; i < 4; ++i) {
        lf |= std::uint64_t(Bits(_mm_cmpeq_epi8(x[i], Splat('\n')))) << (16 * i);
        const Vec end = _mm_or_si128(_mm_cmpeq_epi8(x[i], _mm_setzero_si128()), _mm_cmpeq_epi8(x[i], Splat(0x1A)));
        ends |= std::uint64_t(Bits(end)) << (16 * i);
    }
    for (int i = 0; i < 3; ++i) {
        const Vec s = _mm_or_si128(_mm_cmpeq_epi8(x[i], Splat(' ')), InRange16(x[i], 9, 13));
        space |= std::uint64_t(Bits(s)) << (16 * i);
        cr |= std::uint64_t(Bits(_mm_cmpeq_epi8(x[i], Splat('\r')))) << (16 * i);
    }
    const unsigned char first = static_cast<unsigned char>(p[0]);
    if (!lf || (lf & 1) || first == '\r' || first == '\t' || p[1] != '\t')
        return nullptr;  // not a read of a marker and a TAB
    if (ends & (lf ^ (lf - 1)))
        return nullptr;  // the text ends at a zero byte, the log at a Ctrl-Z
    const unsigned len = LowestBit(lf) + 1;
    const char* e = p + len;
    if (!flags.KeepOutput && first != '<')
        return e;
    if (!flags.KeepInput && first != '>')
        return e;
    // The window runs from the byte after the TAB to the end of the read or
    // 39 bytes on, whichever comes first.
    const unsigned stop = len < 1 + kWindow ? len : 1 + kWindow;
    const std::uint64_t window = ((std::uint64_t(1) << stop) - 1) & ~std::uint64_t(3);
    if (len > 1 + kWindow && (cr & window))
        return nullptr;  // a CR would widen the window
    char* const entry = texbuf.Reserve();
    std::uint64_t keep = ~space & window;
    // Mostly the field is the leading digits of four groups of eight, one
    // space apart: the groups are copied whole, and the entry is as long as
    // the digits kept.
    constexpr std::uint64_t kGroups = 0x1FEFF7FBFCu;  // bits 2-9, 11-18, 20-27 and 29-36
    const bool full = keep == kGroups;
    const unsigned top = full ? 37 : keep ? 64 - static_cast<unsigned>(__builtin_clzll(keep)) : 0;
    if (full || keep == (kGroups & ((std::uint64_t(1) << top) - 1))) {
        for (std::ptrdiff_t g = 0; g < 4; ++g)
            Store8(entry + 8 * g, Load8(p + 2 + 9 * g));
        texbuf.Commit(top < 2 ? 0 : top - 2 - (top > 10) - (top > 19) - (top > 28));
        return e;
    }
    char* w = entry;
    while (keep) {
        const unsigned at = LowestBit(keep);
        const unsigned run = LowestBit(~(keep >> at));
        for (unsigned k = 0; k < run; k += 16)
            Store16(w + k, Load16(p + at + k));
        w += run;
        keep &= ~std::uint64_t(0) << (at + run);
    }
    texbuf.Commit(static_cast<std::size_t>(w - entry));
    return e;
}
#endif

}  // namespace

// Builds the message in a buffer of its own, so that it can still be written
// when memory is exhausted. A failed write to standard error leaves nowhere
// else to report, so its result is not looked at.
[[noreturn]] void Fail(std::string_view msg, int status)
{
    char text[512];
    std::size_t n = 0;
    for (char c : msg) {
        if (n + 2 > sizeof text) {
            (void)std::fwrite(text, 1, n, stderr);
            n = 0;
        }
        if (c == '\n')
            text[n++] = '\r';
        text[n++] = c;
    }
    (void)std::fwrite(text, 1, n, stderr);
    std::exit(status);
}

// A full-size block is one huge page where the system has them: a large log
// then costs a page fault every 2 MiB instead of every 4 KiB.
void LineTable::Grow()
{
    std::size_t size = texbuf.empty() ? 1 << 12 : std::min(kBlockSize, 2 * (texbuf.back().size + kSlack));
    texbuf.reserve(texbuf.size() + 1);
    void* p = nullptr;
#ifdef __linux__
    if (size == kBlockSize) {
        p = std::aligned_alloc(kBlockSize, kBlockSize);
        if (p)
            (void)madvise(p, kBlockSize, MADV_HUGEPAGE);  // only advice: without it, plain pages
    } else
#endif
        p = std::malloc(size);
    if (!p)
        throw std::bad_alloc();
    texbuf.push_back({std::unique_ptr<unsigned char[], Free>(static_cast<unsigned char*>(p)), 0, size - kSlack});
}

std::size_t LineTable::bytes() const
{
    std::size_t n = 0;
    for (const Block& b : texbuf)
        n += b.used;
    return n;
}

// The log is read in chunks that grow to a megabyte, and the reads of at most
// 255 characters are cut out of each chunk. The first Ctrl-Z ends the log:
// nothing after it is read. A read that runs past the end of a chunk is
// carried, without its CRs, to just before where the next chunk lands, so the
// carry stays under 255 bytes. Chunks land on a cache-line boundary: the
// system copies into an unaligned buffer at a third of the speed.
LineTable ReadLog(LogSource& in, const Flags& flags)
{
    struct Free {
        void operator()(char* p) const { std::free(p); }
    };
    constexpr std::size_t kLine = 64;
    constexpr std::size_t kFront = 256;  // room for the carry, a whole number of lines
    static_assert(kFront > kRead && kFront % kLine == 0, "the carry fits before the chunk");
    try {
        LineTable texbuf;
        std::size_t chunk = kFirstChunk;
        auto room = [&chunk] {
            std::unique_ptr<char[], Free> b(static_cast<char*>(std::malloc(kLine + kFront + chunk)));
            if (!b)
                throw std::bad_alloc();
            return b;
        };
        // The buffer's first cache-line boundary, where the carry's room starts.
        auto lined = [](char* b) {
            return b + (kLine - reinterpret_cast<std::uintptr_t>(b) % kLine) % kLine;
        };
        std::unique_ptr<char[], Free> buf = room();
        std::size_t have = 0;
        bool eof = false;
        while (!eof) {
            char* const land = lined(buf.get()) + kFront;
            long got = in.Read(land, chunk);
            if (got < 0)
                Fail("Read Error !\n", 5);
            char* const begin = land - have;
            char* const stop = land + got;  // the bytes at hand
            const char* end = nullptr;      // where the log ends among them, once looked for
            eof = got == 0;
            const char* p = begin;
            for (;;) {
#if QUORVANE_SSE2
                while (const char* e = KeepCommonLine(p, stop, flags, texbuf))
                    p = e;
#endif
                // A common line holds no Ctrl-Z, nor does the carry, so the
                // first one lies past p.
                if (!end) {
                    end = stop;
                    if (const void* z = std::memchr(p, 0x1A, static_cast<std::size_t>(stop - p))) {
                        end = static_cast<const char*>(z);
                        eof = true;
                    }
                }
                if (p >= end)
                    break;
                const char* e = ReadEnd(p, end, eof);
                if (!e)
                    break;
                KeepReadLine(p, e, stop, flags, texbuf);
                p = e;
            }
            char carry[kRead] = {};
            have = 0;
            for (; p < end; ++p)
                if (*p != '\r')
                    carry[have++] = *p;
            if (static_cast<std::size_t>(got) == chunk && chunk < kChunk) {
                chunk *= 2;
                buf.reset();
                buf = room();
            }
            std::memcpy(lined(buf.get()) + kFront - have, carry, have);
        }
        return texbuf;
    } catch (const std::bad_alloc&) {
        Fail("Out of Memory !\n", 4);
    }
}

}  // namespace quorvane
