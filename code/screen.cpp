// The screen back end put together: each direction's Telnet layer, the
// host's characters to the terminal, the keys and window sizes to the
// moments, and the text they make.
#include "screen.h"

#include <algorithm>

#include "charset.h"
#include "write.h"

namespace quorvane {

namespace {

// The text is handed on at least this often, so that a block of the log
// full of screens never holds much of it.
constexpr std::size_t kSoon = std::size_t(1) << 18;

// The bytes of a read line are taken this many at a time.
constexpr std::size_t kPiece = 256;

}  // namespace

void ScreenRecord::Screen(std::uint64_t, ScreenSize, std::string_view rows)
{
    text.Add("\f\r\n", 3);
    text.Add(rows);
    if (text.size() >= kSoon)
        Flush();
}

void ScreenRecord::Line(std::uint64_t, std::string_view line, bool written, bool)
{
    if (!written)
        return;
    text.Add(line);
    text.Add("\r\n", 2);
    if (text.size() >= kSoon)
        Flush();
}

void ScreenRecord::Flush()
{
    WriteText(out, text.data(), text.size());
    text.Clear();
}

ScreenText::ScreenText(ScreenSize given, HostChars::Page page, Record& record, Memory& m)
    : memory(m),
      fixed(given.cols > 0 && given.rows > 0),
      size(fixed ? given : kDefaultScreen),
      chars(page, UpperCodePoints(kCodePage437)),
      moments(record, m)
{
}

void ScreenText::Host(const char* bytes, std::size_t n)
{
    const char* end = bytes + n;
    for (const char* p = bytes; p < end;) {
        char data[kPiece];
        char* o = data;
        p = host.Strip(p, p + std::min(static_cast<std::size_t>(end - p), kPiece), o);
        // A window size from the host is none of the terminal's.
        chars.Decode(data, static_cast<std::size_t>(o - data), *this);
    }
}

// The terminal is made when the first character comes, at the size given,
// else the one the log negotiated before it, else 80 x 24.
void ScreenText::Chars(const HostChars::Piece& piece)
{
    if (!term) {
        term.emplace(size, moments, memory);
        moments.Start(*term);
    }
    term->Write(piece);
}

void ScreenText::Keys(const char* bytes, std::size_t n)
{
    bool typed = false;
    const char* end = bytes + n;
    for (const char* p = bytes; p < end;) {
        char data[kPiece];
        char* o = data;
        p = keys.Strip(p, p + std::min(static_cast<std::size_t>(end - p), kPiece), o);
        if (o > data && !typed) {
            typed = true;
            moments.Key(chars.Place());
        }
        if (keys.sized) {
            Resize(keys.cols, keys.rows);
            typed = false;
        }
    }
}

// A window size from the log, unless the size was given; 0 keeps that one
// as it was, and a size past the limits is held to them.
void ScreenText::Resize(int cols, int rows)
{
    if (fixed)
        return;
    const ScreenSize want = {cols ? std::clamp(cols, kMinScreen, kMaxScreen.cols) : size.cols,
                             rows ? std::clamp(rows, kMinScreen, kMaxScreen.rows) : size.rows};
    if (want.cols == size.cols && want.rows == size.rows)
        return;
    size = want;
    if (term)
        moments.Resize(chars.Place(), want);
}

void ScreenText::Finish()
{
    chars.Finish(*this);
    moments.End(chars.Place());
}

}  // namespace quorvane
