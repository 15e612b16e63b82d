// The screen tests' view of a log: its reads with their markers and decoded
// bytes, fed to a ScreenText as the conversion's intake feeds it, and the
// same bytes cut into reads of other sizes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <string>
#include <vector>

#include "in_memory.h"
#include "engine.h"
#include "screen.h"

namespace quorvane::testing_screen {

struct Chunk {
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
inline std::vector<Chunk> ChunksOf(const std::string& log)
{
    std::vector<Chunk> reads;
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
        Chunk r{line[0], ""};
        for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
            r.bytes += static_cast<char>(HexValue(digits[i]) * 16 + HexValue(digits[i + 1]));
        reads.push_back(r);
    }
    return reads;
}

// Feeds the reads in order, then ends the log.
inline void Feed(const std::vector<Chunk>& reads, ScreenText& screen)
{
    for (const Chunk& r : reads) {
        if (r.marker == '>')
            screen.Keys(r.bytes.data(), r.bytes.size());
        else
            screen.Host(r.bytes.data(), r.bytes.size());
    }
    screen.Finish();
}

// The same bytes, each run of reads with one marker joined and cut again
// into reads of the sizes given in turn.
inline std::vector<Chunk> Recut(const std::vector<Chunk>& reads, const std::vector<std::size_t>& sizes)
{
    std::vector<Chunk> runs;
    for (const Chunk& r : reads) {
        if (!runs.empty() && runs.back().marker == r.marker)
            runs.back().bytes += r.bytes;
        else
            runs.push_back(r);
    }
    std::vector<Chunk> cut;
    std::size_t k = 0;
    for (const Chunk& run : runs) {
        for (std::size_t p = 0; p < run.bytes.size();) {
            const std::size_t n = sizes[k++ % sizes.size()];
            cut.push_back({run.marker, run.bytes.substr(p, n)});
            p += n;
        }
    }
    return cut;
}

// A log of the chunks, one log line each: the marker, a TAB and the bytes'
// hex digits, at most 19 bytes a line.
inline std::string LogOf(const std::vector<Chunk>& chunks)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string log;
    for (const Chunk& c : chunks)
        for (std::size_t p = 0; p < c.bytes.size() || p == 0; p += 19) {
            log += c.marker;
            log += '\t';
            for (std::size_t i = p; i < c.bytes.size() && i < p + 19; ++i) {
                log += hex[static_cast<unsigned char>(c.bytes[i]) >> 4];
                log += hex[c.bytes[i] & 15];
            }
            log += "\r\n";
        }
    return log;
}

// What the screen mode wrote, in order: each screen and each line gone off
// the top, written or left out, with its place in the host's stream.
struct Written {
    bool screen;
    std::uint64_t at;
    std::string text;
    bool written;
    ScreenSize size;     // of a screen
    bool wraps = false;  // of a line
};

// A record that keeps what it is told, and tells it on to the text's.
class Watching : public Record {
public:
    explicit Watching(Record& text) : to(text) {}
    void Screen(std::uint64_t at, ScreenSize size, std::string_view rows) override
    {
        seen.push_back({true, at, std::string(rows), true, size, false});
        to.Screen(at, size, rows);
    }
    void Line(std::uint64_t at, std::string_view line, bool written, bool wraps) override
    {
        seen.push_back({false, at, std::string(line), written, {}, wraps});
        to.Line(at, line, written, wraps);
    }
    std::vector<Written> seen;

private:
    Record& to;
};

// The text of a log in screen mode, through the program's own conversion.
inline std::string ScreenOfLog(const std::string& log, ScreenSize size = {})
{
    Flags flags;
    flags.Screen = 1;
    flags.ScreenCols = size.cols;
    flags.ScreenRows = size.rows;
    return Convert(ChosenEngine(), log, flags);
}

// The text of the reads in screen mode, fed to the screen's rooms as the
// conversion feeds them; seen, when given, gets what was written.
inline std::string ScreenOf(const std::vector<Chunk>& reads, ScreenSize size = {}, std::vector<Written>* seen = nullptr,
                            HostChars::Page page = nullptr)
{
    StringSink out;
    Memory memory(out);
    ScreenRecord text(out, memory);
    Watching record(text);
    ScreenText screen(size, page, record, memory);
    Feed(reads, screen);
    text.Flush();
    if (seen)
        *seen = record.seen;
    return out.text;
}

}  // namespace quorvane::testing_screen
