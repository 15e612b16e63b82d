// The output writer: the entries joined end to end, each LF as CR LF.
#include <algorithm>
#include "quorvane.h"
#include "words.h"

namespace quorvane {

namespace {

// Text goes out in pieces of up to this size. An entry needs at most twice
// its length, so one always fits once the buffer has been emptied; the
// copies stored at the end of the text may reach kSlack bytes past it.
constexpr std::size_t kOut = 1 << 18;
constexpr std::size_t kSlack = 32;

#if QUORVANE_SSE2
constexpr std::size_t kStep = 16;

// The bytes at p, stored at o, and one bit for each LF among them.
unsigned CopyStep(char* o, const char* p)
{
    const Vec x = Load16(p);
    Store16(o, x);
    return Bits(_mm_cmpeq_epi8(x, Splat('\n')));
}
#else
constexpr std::size_t kStep = 8;

unsigned CopyStep(char* o, const char* p)
{
    const std::uint64_t x = Load8(p);
    Store8(o, x);
    const std::uint64_t lf = AnyEqual(x, '\n');
    // The high bit of each byte gathered into the low eight bits. A carry
    // may set bits above the first LF, which are never looked at.
    return static_cast<unsigned>(((lf >> 7) * 0x0102040810204080u) >> 56);
}
#endif

}  // namespace

// Stops at the first write that fails: the run is lost by then, and the
// caller reports it.
bool WriteText(LineTable& texbuf, TextSink& out)
{
    const std::size_t size = std::min(kOut, 2 * std::max(texbuf.bytes(), LineTable::kMaxEntry));
    std::vector<char> buf(size + kSlack);
    char* const begin = buf.data();
    char* o = begin;
    bool ok = texbuf.Drain([&](const char* e, std::size_t n) {
        if (static_cast<std::size_t>(begin + size - o) < 2 * n) {
            if (!out.Write(begin, static_cast<std::size_t>(o - begin)))
                return false;
            o = begin;
        }
        std::size_t i = 0;
#if QUORVANE_SSE2
        // Sixteen bytes at a time with at most one LF among them, without a
        // branch on where it is: the bytes are stored, then stored again from
        // the LF on, one byte further, behind a CR. Without a LF, the CR and
        // the second copy land past the text and are written over later.
        while (i < n) {
            const unsigned step = n - i < kStep ? static_cast<unsigned>(n - i) : kStep;
            const Vec x = Load16(e + i);
            const unsigned lf = Bits(_mm_cmpeq_epi8(x, Splat('\n'))) & ((1u << step) - 1);
            if (lf & (lf - 1))
                break;  // two LFs: the loops below take the rest
            const unsigned k = LowestBit(lf | 1u << step);
            Store16(o, x);
            o[k] = '\r';
            Store16(o + k + 1, Load16(e + i + k));
            o += step + (lf != 0);
            i += step;
        }
#endif
        // A step at a time, the last one masked to the entry's length: the
        // table's spare bytes make the read safe, the buffer's the store.
        while (kLittleEndian && i < n) {
            const std::size_t left = n - i;
            const unsigned mine = left >= kStep ? (1u << kStep) - 1 : (1u << left) - 1;
            const unsigned lf = CopyStep(o, e + i) & mine;
            if (!lf) {
                const std::size_t k = left >= kStep ? kStep : left;
                o += k;
                i += k;
                continue;
            }
            const unsigned k = LowestBit(lf);
            o += k;
            *o++ = '\r';
            *o++ = '\n';
            i += k + 1;
        }
        for (; i < n; ++i) {
            *o = '\r';
            o += e[i] == '\n';
            *o++ = e[i];
        }
        return true;
    });
    return ok && (o == begin || out.Write(begin, static_cast<std::size_t>(o - begin)));
}

}  // namespace quorvane
