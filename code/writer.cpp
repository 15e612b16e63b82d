// The output writer: the entries joined end to end, each LF as CR LF.
#include <algorithm>
#include "quorvane.h"
#include "words.h"

namespace quorvane {

namespace {

// Text goes out in pieces of up to this size. An entry needs at most twice
// its length, so one always fits once the buffer has been emptied.
constexpr std::size_t kOut = 1 << 18;

}  // namespace

// Stops at the first write that fails: the run is lost by then, and the
// caller reports it.
bool WriteText(LineTable& texbuf, TextSink& out)
{
    const std::size_t size = std::min(kOut, 2 * std::max(texbuf.bytes(), LineTable::kMaxEntry));
    std::vector<char> buf(size);
    char* const begin = buf.data();
    char* o = begin;
    bool ok = texbuf.Drain([&](const char* e, std::size_t n) {
        if (static_cast<std::size_t>(begin + size - o) < 2 * n) {
            if (!out.Write(begin, static_cast<std::size_t>(o - begin)))
                return false;
            o = begin;
        }
        std::size_t i = 0;
        for (; i + 8 <= n && !AnyEqual(Load8(e + i), '\n'); i += 8, o += 8)
            Store8(o, Load8(e + i));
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
