// Screen mode: the host's bytes drive a terminal, and the text is what the
// person at it saw. The rooms, in the order the bytes go through them:
//
//   telnet.h    the Telnet layer taken off each direction
//   host.h      the host's characters, as UTF-8
//   terminal.h  libvterm, which keeps the screen, its tokens watched
//   moments.h   what of the screen is written, and when
//   screen.h    this room: the rooms put together, and the text they make
//
// and the text goes out through the writer every back end shares.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "convert.h"
#include "host.h"
#include "kernels/kernel.h"
#include "memory.h"
#include "moments.h"
#include "rules.h"
#include "screen_size.h"
#include "telnet.h"
#include "terminal.h"

namespace quorvane {

// The text the moments write: each screen after a line holding one FF
// byte, each line gone off the top that is written, every line ending in
// CR LF. It is handed on at least every kSoon bytes, and at each Flush.
class ScreenRecord : public Record {
public:
    ScreenRecord(TextSink& sink, Memory& memory) : out(sink), text(memory) {}
    void Screen(std::uint64_t at, ScreenSize size, std::string_view rows) override;
    void Line(std::uint64_t at, std::string_view line, bool written, bool wraps) override;
    void Flush();

private:
    TextSink& out;
    Bytes text;
};

// The screen back end's rooms, fed the decoded bytes of each kept read in
// the log's order: the host's ('<' and every other marker) and the keys
// typed ('>'). The screen's size is the one given (fixed), else the one
// the keys' Telnet layer negotiates before the host's first byte, else 80
// x 24; a window size the keys send later resizes it, unless one was given.
class ScreenText : private HostChars::Out {
public:
    // page: the host's code page, or nullptr when it writes UTF-8.
    ScreenText(ScreenSize fixed, HostChars::Page page, Record& record, Memory& memory);

    void Host(const char* bytes, std::size_t n);
    // A read of keys is one moment, at its first data byte; a window size in
    // it applies where it stands, and the keys after it are a moment of
    // their own, as they would be in a read of their own.
    void Keys(const char* bytes, std::size_t n);
    // The end of the log.
    void Finish();

private:
    void Chars(const HostChars::Piece& piece) override;
    void Resize(int cols, int rows);

    Memory& memory;
    const bool fixed;
    ScreenSize size;
    Telnet host, keys;
    HostChars chars;
    Moments moments;
    std::optional<Terminal> term;  // made when the host's first character comes
};

// The screen back end of the conversion: each field the select stage keeps,
// decoded with the kernel K, goes to the screen, the keys typed ('>') apart
// from the host's data; the text goes out after each block.
template <class K>
class ScreenBack {
public:
    ScreenBack(ScreenText& text, ScreenRecord& record) : screen(text), out(record) {}

    const char* TakeCommon(const char* p, const char*) { return p; }
    void Take(char marker, const char* digits, std::size_t n)
    {
        char bytes[kMaxBytes + kPast];
        const std::size_t m = K::DecodeHex(digits, n, bytes);
        if (marker == '>')
            screen.Keys(bytes, m);
        else
            screen.Host(bytes, m);
    }
    void EndOfBlock() { out.Flush(); }

private:
    ScreenText& screen;
    ScreenRecord& out;
};

}  // namespace quorvane
