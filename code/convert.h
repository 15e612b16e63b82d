// The conversion of a Telnet hexdump log into text: the option flags, the
// streams it reads the log from and writes the text to, and the conversion.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quorvane {

// The option flags: 0 is off, anything else is on. They hold their defaults
// until the options are read and are only read after that.
struct Flags {
    int StripAnsi = 1;   // remove escape sequences
    int KeepInput = 1;   // keep lines from the host ('<')
    int KeepOutput = 1;  // keep lines typed at the keyboard ('>')
    int CRetLFeed = 0;   // CR becomes LF, LF is dropped
    int FormatPara = 0;  // join single line ends into paragraphs
    int Screen = 0;      // write what the person at the terminal saw (screen.h)
    int ScreenCols = 0;  // the screen's size; 0 for the size the log negotiates
    int ScreenRows = 0;
    int Charset = 0;     // the set of the host's bytes from 0x80 up (charset.h); 0 without /e
};

// Where the log comes from. Read fills up to cap bytes and returns how many
// it gave, 0 at the end of the log, or -1 on a read error. It may give fewer
// bytes than asked for while more are still to come.
//
// A log that can be read at any place, a file on disk, also gives the size
// of what there is to read of it, and ReadAt gives bytes from place at on,
// counted from where Read starts, without moving Read's place: such a log
// can be converted on several threads. Any other says false and -1. After
// a conversion at its places, SkipTo moves Read's place to place at, or to
// the log's end when that comes first, so that whoever reads the log next
// (a second run on the same standard input) goes on where the conversion
// stopped reading.
class LogSource {
public:
    virtual ~LogSource() = default;
    virtual long Read(char* buf, std::size_t cap) = 0;
    virtual bool Size(std::uint64_t&) { return false; }
    virtual long ReadAt(char*, std::size_t, std::uint64_t) { return -1; }
    virtual void SkipTo(std::uint64_t) {}
};

// Where the text goes. Write returns false when the bytes were not all
// written. Discard takes back what this run wrote, where the sink can.
class TextSink {
public:
    virtual ~TextSink() = default;
    virtual bool Write(const char* p, std::size_t n) = 0;
    virtual void Discard() {}
};

// The log is read in blocks of this many bytes, and the memory for one block
// and its text is all the conversion uses, whatever the log's size.
constexpr std::size_t kBlock = std::size_t(1) << 20;

// Converts the whole log from in to out, with the fastest kernel this
// processor runs, on threads threads, or as many as suit the log and the
// processor when threads is 0. Ends the run when memory for the buffers
// cannot be had (status 4), when the log cannot be read to its end (5,
// after taking back the text written) or when the text cannot be written
// (255).
void ConvertLog(LogSource& in, TextSink& out, const Flags& flags, std::size_t block = kBlock, unsigned threads = 0);

}  // namespace quorvane
