// The output writer: the entries joined end to end, each LF as CR LF.
#include <algorithm>
#include "quorvane.h"
#include "words.h"

namespace quorvane {

namespace {

// Text goes out in pieces of up to this size. An entry needs at most twice
// its length, so one always fits once the buffer has been emptied; a word
// stored at the end of the text may reach kSlack bytes past it.
constexpr std::size_t kOut = 1 << 18;
constexpr std::size_t kSlack = 8;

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
        // A word at a time, the last one masked to the entry's length: the
        // table's spare bytes make the read safe, the buffer's the store.
        while (kLittleEndian && i < n) {
            const std::uint64_t x = Load8(e + i);
            const std::size_t left = n - i;
            const std::uint64_t mine = left >= 8 ? kHighs : kHighs >> (8 * (8 - left));
            const std::uint64_t lf = AnyEqual(x, '\n') & mine;
            Store8(o, x);
            if (!lf) {
                const std::size_t k = left >= 8 ? 8 : left;
                o += k;
                i += k;
                continue;
            }
            const unsigned k = BytesBefore(lf);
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
