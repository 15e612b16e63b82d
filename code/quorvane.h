// quorvane: turns a Telnet hexdump log into readable text.
// The option flags, the line table, the passes and the streams they meet at.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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
// with status. Every error of the intake ends here.
[[noreturn]] void Fail(std::string_view msg, int status);

// The program's own case mapping: a to z go up by 32, every other value,
// negative ones included, comes back unchanged.
constexpr int toupper(int c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }

// The line table. Entries are byte strings of at most kMaxEntry bytes (a hex
// field is cut from a TAB and the 39 characters after it), kept end to end in
// large blocks, each behind a length byte; an entry never straddles two
// blocks. A pass rewrites the entries in table order, writing each one just
// after the one before, so the table only ever shrinks in place.
class LineTable {
public:
    static constexpr std::size_t kMaxEntry = 39;
    // Every block ends in this many spare bytes, so that sixteen bytes may
    // be read from anywhere in an entry, or stored anywhere in one that is
    // being written.
    static constexpr std::size_t kSlack = 16;

    // Room for one more entry of up to kMaxEntry bytes; Commit keeps it.
    // Throws std::bad_alloc when no block can be had.
    char* Reserve()
    {
        if (texbuf.empty() || texbuf.back().size - texbuf.back().used < 1 + kMaxEntry)
            Grow();
        Block& b = texbuf.back();
        return reinterpret_cast<char*>(b.data.get() + b.used + 1);
    }
    void Commit(std::size_t n)
    {
        Block& b = texbuf.back();
        b.data[b.used] = static_cast<unsigned char>(n);
        b.used += 1 + n;
        ++texln;
    }

    std::size_t size() const { return texln; }

    // The bytes the entries hold, their length bytes included.
    std::size_t bytes() const;

    // Replaces every entry e by pass(e, n, out), which writes the new entry
    // at out (never past e + n, and out may be e itself) and returns its end.
    template <class Pass>
    void Rewrite(Pass pass);

    // Hands every entry to fn(e, n) in table order and releases each block
    // once its entries have been handed on. Stops early when fn returns false.
    template <class Fn>
    bool Drain(Fn fn);

private:
    struct Free {
        void operator()(unsigned char* p) const { std::free(p); }
    };
    struct Block {
        std::unique_ptr<unsigned char[], Free> data;
        std::size_t used;
        std::size_t size;  // what entries may fill, the spare bytes not counted
    };
    // Blocks start small, for the many short logs, and double up to this,
    // the size of a huge page.
    static constexpr std::size_t kBlockSize = std::size_t(2) << 20;

    void Grow();

    std::vector<Block> texbuf;
    std::size_t texln = 0;
};

template <class Pass>
void LineTable::Rewrite(Pass pass)
{
    for (Block& b : texbuf) {
        unsigned char* r = b.data.get();
        unsigned char* w = r;
        unsigned char* end = r + b.used;
        while (r < end) {
            std::size_t n = *r;
            char* in = reinterpret_cast<char*>(r + 1);
            char* out = reinterpret_cast<char*>(w + 1);
            char* stop = pass(static_cast<const char*>(in), n, out);
            *w = static_cast<unsigned char>(stop - out);
            w = reinterpret_cast<unsigned char*>(stop);
            r += 1 + n;
        }
        b.used = static_cast<std::size_t>(w - b.data.get());
    }
}

template <class Fn>
bool LineTable::Drain(Fn fn)
{
    bool ok = true;
    for (Block& b : texbuf) {
        const unsigned char* d = b.data.get();
        for (std::size_t r = 0; ok && r < b.used; r += 1 + d[r])
            ok = fn(reinterpret_cast<const char*>(d + r + 1), std::size_t(d[r]));
        b.data.reset();
    }
    texbuf.clear();
    texln = 0;
    return ok;
}

// Where the log comes from. Read fills up to cap bytes and returns how many
// it gave, 0 at the end of the log, or -1 on a read error.
class LogSource {
public:
    virtual ~LogSource() = default;
    virtual long Read(char* buf, std::size_t cap) = 0;
};

// Where the text goes. Write returns false when the bytes were not written.
class TextSink {
public:
    virtual ~TextSink() = default;
    virtual bool Write(const char* p, std::size_t n) = 0;
};

class FileSource : public LogSource {
public:
    explicit FileSource(std::FILE* f) : in(f) {}
    long Read(char* buf, std::size_t cap) override;

private:
    std::FILE* in;
};

class FileSink : public TextSink {
public:
    explicit FileSink(std::FILE* f) : out(f) {}
    bool Write(const char* p, std::size_t n) override;

private:
    std::FILE* out;
};

class MemorySource : public LogSource {
public:
    explicit MemorySource(std::string_view log) : rest(log) {}
    long Read(char* buf, std::size_t cap) override;

private:
    std::string_view rest;
};

class StringSink : public TextSink {
public:
    bool Write(const char* p, std::size_t n) override;
    std::string text;
};

// Fills the line table from the log: the kept read lines' compacted hex
// fields, in order. Ends the run with "Out of Memory !" (status 4) or
// "Read Error !" (status 5).
LineTable ReadLog(LogSource& in, const Flags& flags);

// The entry passes. Each reads n bytes at in and writes the new entry at
// out, which may be in itself or trail it, and returns the end of what it
// wrote; none writes more bytes than it reads.
int hc(int c);
char* DecodeHexEntry(const char* in, std::size_t n, char* out);
char* FilterTextEntry(const char* in, std::size_t n, char* out, int StripAnsi, int CRetLFeed);
char* JoinParagraphsEntry(const char* in, std::size_t n, char* out);

// The same passes on a copy, for callers that hold an entry as a string.
std::string DecodeHexEntry(std::string e);
std::string FilterTextEntry(std::string e, int StripAnsi, int CRetLFeed);
std::string JoinParagraphsEntry(std::string e);

// Rewrites every entry of the table by the passes in order: DecodeHexEntry,
// FilterTextEntry, then JoinParagraphsEntry when FormatPara is set.
void RunPasses(LineTable& texbuf, const Flags& flags);

// Writes every entry to out, each LF as CR LF, and releases the table.
// Returns false if any write failed.
bool WriteText(LineTable& texbuf, TextSink& out);

// The whole conversion in memory: the same intake, passes and writer.
std::string Convert(std::string_view log, const Flags& flags);

}  // namespace quorvane
