// The output writer: the entries joined end to end, each LF as CR LF.
#include "quorvane.h"

namespace quorvane {

namespace {

// Text goes out in pieces of this size; an entry never needs more than twice
// its length, so one always fits once the buffer has been emptied.
constexpr std::size_t kOut = 1 << 18;

}  // namespace

// Stops at the first write that fails: the run is lost by then, and the
// caller reports it.
bool WriteText(LineTable& texbuf, TextSink& out)
{
    std::vector<char> buf(kOut);
    char* const begin = buf.data();
    char* o = begin;
    bool ok = texbuf.Drain([&](const char* e, std::size_t n) {
        if (static_cast<std::size_t>(begin + kOut - o) < 2 * n) {
            if (!out.Write(begin, static_cast<std::size_t>(o - begin)))
                return false;
            o = begin;
        }
        for (std::size_t i = 0; i < n; ++i) {
            if (e[i] == '\n')
                *o++ = '\r';
            *o++ = e[i];
        }
        return true;
    });
    return ok && (o == begin || out.Write(begin, static_cast<std::size_t>(o - begin)));
}

}  // namespace quorvane
