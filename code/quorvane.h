// quorvane: turns a Telnet hexdump log into readable text.
// The option flags, the streams the conversion reads and writes, and the
// end of a run.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvane {

// The option flags: 0 is off, anything else is on. They hold their defaults
// until the options are read and are only read after that.
struct Flags {
    int StripAnsi = 1;   // remove escape sequences
    int KeepInput = 1;   // keep lines from the host ('<')
    int KeepOutput = 1;  // keep lines typed at the keyboard ('>')
    int CRetLFeed = 0;   // CR becomes LF, LF is dropped
    int FormatPara = 0;  // join single line ends into paragraphs
};

// Ends the run: writes msg to standard error, each LF as CR LF, and exits
// with status. Every early end of a run goes through here.
[[noreturn]] void Fail(std::string_view msg, int status);

// Where the log comes from. Read fills up to cap bytes and returns how many
// it gave, 0 at the end of the log, or -1 on a read error. It may give fewer
// bytes than asked for while more are still to come.
class LogSource {
public:
    virtual ~LogSource() = default;
    virtual long Read(char* buf, std::size_t cap) = 0;
};

// Where the text goes. Write returns false when the bytes were not all
// written. Discard takes back what was written, where the sink can.
class TextSink {
public:
    virtual ~TextSink() = default;
    virtual bool Write(const char* p, std::size_t n) = 0;
    virtual void Discard() {}
};

// A log held in memory, given out in pieces of at most piece bytes.
class MemorySource : public LogSource {
public:
    explicit MemorySource(std::string_view log, std::size_t most = ~std::size_t(0)) : rest(log), piece(most) {}
    long Read(char* buf, std::size_t cap) override;

private:
    std::string_view rest;
    std::size_t piece;
};

class StringSink : public TextSink {
public:
    bool Write(const char* p, std::size_t n) override;
    void Discard() override { text.clear(); }
    std::string text;
};

// The log is read in blocks of this many bytes, and the memory for one block
// and its text is all the conversion uses, whatever the log's size.
constexpr std::size_t kBlock = std::size_t(1) << 20;

// Converts the whole log from in to out with the kernel the build runs best.
// Ends the run through Fail when memory for the buffers cannot be had
// (status 4), when the log cannot be read (5) or the text cannot be written
// (255).
void ConvertLog(LogSource& in, TextSink& out, const Flags& flags, std::size_t block = kBlock);

// The same conversion in memory, for the tests and the fuzzer.
std::string Convert(std::string_view log, const Flags& flags, std::size_t block = kBlock);

}  // namespace quorvane
