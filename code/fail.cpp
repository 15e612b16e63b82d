// The one way a run ends early: its message on standard error, then its
// status.
#include "fail.h"

#include <cstdlib>

#include "progress.h"
#include "system.h"

namespace quorvane {

// The message goes out through a buffer of its own, each LF as CR LF, so
// that it can be written when memory is exhausted.
[[noreturn]] void Fail(std::string_view msg, int status)
{
    EraseProgress();
    char text[512];
    std::size_t n = 0;
    for (char c : msg) {
        if (n + 2 > sizeof text) {
            WriteError(text, n);
            n = 0;
        }
        if (c == '\n')
            text[n++] = '\r';
        text[n++] = c;
    }
    WriteError(text, n);
    // At once: no other thread of the run goes on, and nothing is left to
    // flush, as every write went out as it was made.
    std::_Exit(status);
}

void OutOfMemory() { Fail("Out of Memory !\n", status::kOutOfMemory); }

void ReadFailed() { Fail("Read Error !\n", status::kReadError); }

void WriteFailed() { Fail("", status::kWriteFailed); }

}  // namespace quorvane
