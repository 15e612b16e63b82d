// The screen tests' view of a log: its reads with their markers and decoded
// bytes, fed to a ScreenText as the conversion's intake feeds it, and the
// same bytes cut into reads of other sizes.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "screen.h"

namespace quorvane::testing_screen {

struct Read {
    char marker;
    std::string bytes;
};

inline int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The reads of a log as the recorder writes it: each line's marker, and the
// hex pairs of the 39 characters after its TAB.
inline std::vector<Read> ReadLog(const std::string& log)
{
    std::vector<Read> reads;
    for (std::size_t p = 0; p < log.size();) {
        std::size_t e = log.find('\n', p);
        if (e == std::string::npos)
            e = log.size();
        const std::string line = log.substr(p, e - p);
        p = e + 1;
        const std::size_t tab = line.find('\t');
        if (tab == std::string::npos)
            continue;
        std::string digits;
        for (char c : line.substr(tab + 1, 39))
            if (HexValue(c) >= 0)
                digits += c;
        Read r{line[0], ""};
        for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
            r.bytes += static_cast<char>(HexValue(digits[i]) * 16 + HexValue(digits[i + 1]));
        reads.push_back(r);
    }
    return reads;
}

// Feeds the reads in order, then ends the log.
inline void Feed(const std::vector<Read>& reads, ScreenText& screen)
{
    for (const Read& r : reads) {
        if (r.marker == '>')
            screen.Keys(r.bytes.data(), r.bytes.size());
        else
            screen.Host(r.bytes.data(), r.bytes.size());
    }
    screen.Finish();
}

// The same bytes, each run of reads with one marker joined and cut again
// into reads of the sizes given in turn.
inline std::vector<Read> Recut(const std::vector<Read>& reads, const std::vector<std::size_t>& sizes)
{
    std::vector<Read> runs;
    for (const Read& r : reads) {
        if (!runs.empty() && runs.back().marker == r.marker)
            runs.back().bytes += r.bytes;
        else
            runs.push_back(r);
    }
    std::vector<Read> cut;
    std::size_t k = 0;
    for (const Read& run : runs) {
        for (std::size_t p = 0; p < run.bytes.size();) {
            const std::size_t n = sizes[k++ % sizes.size()];
            cut.push_back({run.marker, run.bytes.substr(p, n)});
            p += n;
        }
    }
    return cut;
}

// The text of a log in screen mode.
inline std::string ScreenOf(const std::vector<Read>& reads, ScreenSize size = {}, const ScreenHooks& hooks = {})
{
    StringSink out;
    ScreenText screen(size, out, hooks);
    Feed(reads, screen);
    return out.text;
}

}  // namespace quorvane::testing_screen
