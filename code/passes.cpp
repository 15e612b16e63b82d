// The passes that turn each entry of the line table from hex digits into text:
// decoding, the character filter and paragraph joining.
#include <array>

#include "quorvane.h"

namespace quorvane {

namespace {

constexpr char ESC = 0x1B;
constexpr char LF = 0x0A;
constexpr char CR = 0x0D;
constexpr char FF = 0x0C;

// The value of every byte as a hex digit. Anything that is not a digit counts
// as A, the zero byte included, so junk decodes without an error.
constexpr std::array<unsigned char, 256> MakeDigits()
{
    std::array<unsigned char, 256> t{};
    for (int c = 0; c < 256; ++c) {
        int u = toupper(static_cast<signed char>(c));
        t[c] = u >= '0' && u <= '9' ? u - '0' : u >= 'A' && u <= 'F' ? u - 'A' + 10 : 10;
    }
    return t;
}
constexpr std::array<unsigned char, 256> kDigits = MakeDigits();

// What the filter makes of each byte: the byte to append, and whether to
// append it. Printable ASCII and FF pass; CR and LF as CRetLFeed says; every
// other byte, 0x80 to 0xFF among them, is dropped.
struct ByteMap {
    std::array<char, 256> to{};
    std::array<unsigned char, 256> keep{};
};
constexpr ByteMap MakeByteMap(bool lineFeeds)
{
    ByteMap m;
    for (int c = 0; c < 256; ++c) {
        m.to[c] = static_cast<char>(c);
        m.keep[c] = c >= 0x20 && c <= 0x7E;
    }
    m.keep[FF] = 1;
    m.keep[CR] = 1;
    m.to[CR] = lineFeeds ? LF : CR;
    m.keep[LF] = !lineFeeds;
    return m;
}
constexpr ByteMap kKeepLineEnds = MakeByteMap(false);
constexpr ByteMap kLineFeeds = MakeByteMap(true);

template <class Pass>
std::string OnCopy(std::string e, Pass pass)
{
    char* end = pass(e.data(), e.size(), e.data());
    e.resize(static_cast<std::size_t>(end - e.data()));
    return e;
}

}  // namespace

int hc(int c) { return kDigits[static_cast<unsigned char>(c)]; }

// Two digits make one byte. An odd last digit is paired with an A. A zero
// byte is stored like any other; the filter drops it later.
char* DecodeHexEntry(const char* in, std::size_t n, char* out)
{
    const unsigned char* r = reinterpret_cast<const unsigned char*>(in);
    std::size_t j = 0;
    for (; j + 1 < n; j += 2)
        *out++ = static_cast<char>(kDigits[r[j]] << 4 | kDigits[r[j + 1]]);
    if (j < n)
        *out++ = static_cast<char>(kDigits[r[j]] << 4 | 10);
    return out;
}

// An escape sequence is taken as ESC and the three bytes after it, whatever
// they are: a shorter sequence takes the next bytes with it, a longer one
// leaves its tail in the text.
char* FilterTextEntry(const char* in, std::size_t n, char* out, int StripAnsi, int CRetLFeed)
{
    const ByteMap& m = CRetLFeed ? kLineFeeds : kKeepLineEnds;
    for (std::size_t c = 0; c < n;) {
        if (StripAnsi && in[c] == ESC) {
            c += 4;
            continue;
        }
        unsigned char b = static_cast<unsigned char>(in[c++]);
        *out = m.to[b];
        out += m.keep[b];
    }
    return out;
}

// A single LF vanishes; two in a row become one CR LF line break.
char* JoinParagraphsEntry(const char* in, std::size_t n, char* out)
{
    for (std::size_t c = 0; c < n; ++c) {
        if (in[c] != LF) {
            *out++ = in[c];
        } else if (c + 1 < n && in[c + 1] == LF) {
            *out++ = CR;
            *out++ = LF;
            ++c;
        }
    }
    return out;
}

std::string DecodeHexEntry(std::string e)
{
    return OnCopy(std::move(e), [](const char* in, std::size_t n, char* out) {
        return DecodeHexEntry(in, n, out);
    });
}

std::string FilterTextEntry(std::string e, int StripAnsi, int CRetLFeed)
{
    return OnCopy(std::move(e), [=](const char* in, std::size_t n, char* out) {
        return FilterTextEntry(in, n, out, StripAnsi, CRetLFeed);
    });
}

std::string JoinParagraphsEntry(std::string e)
{
    return OnCopy(std::move(e), [](const char* in, std::size_t n, char* out) {
        return JoinParagraphsEntry(in, n, out);
    });
}

void DecodeHex(LineTable& texbuf)
{
    texbuf.Rewrite([](const char* in, std::size_t n, char* out) { return DecodeHexEntry(in, n, out); });
}

void FilterText(LineTable& texbuf, const Flags& flags)
{
    texbuf.Rewrite([&](const char* in, std::size_t n, char* out) {
        return FilterTextEntry(in, n, out, flags.StripAnsi, flags.CRetLFeed);
    });
}

void JoinParagraphs(LineTable& texbuf)
{
    texbuf.Rewrite([](const char* in, std::size_t n, char* out) { return JoinParagraphsEntry(in, n, out); });
}

void RunPasses(LineTable& texbuf, const Flags& flags)
{
    DecodeHex(texbuf);
    FilterText(texbuf, flags);
    if (flags.FormatPara)
        JoinParagraphs(texbuf);
}

}  // namespace quorvane
