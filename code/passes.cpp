// The passes that turn each entry of the line table from hex digits into text:
// decoding, the character filter and paragraph joining.
#include <array>
#include <cstdint>
#include <cstring>

#include "quorvane.h"
#include "words.h"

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

// The byte that every pair of digits stands for, indexed by the two
// characters as they lie in memory, so a pair is decoded with one look-up.
struct PairTable {
    std::array<unsigned char, 65536> byte;
    PairTable()
    {
        for (int a = 0; a < 256; ++a)
            for (int b = 0; b < 256; ++b) {
                const unsigned char pair[2] = {static_cast<unsigned char>(a), static_cast<unsigned char>(b)};
                std::uint16_t k;
                std::memcpy(&k, pair, 2);
                byte[k] = static_cast<unsigned char>(kDigits[a] << 4 | kDigits[b]);
            }
    }
};
const PairTable kPairs;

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

// Eight hex digits at once, when all eight are digits: the four bytes they
// stand for, in order, as the low four bytes of a little-endian word.
// Returns false for a word that holds anything else.
bool DecodeEight(std::uint64_t x, std::uint32_t& bytes)
{
    if (x & kHighs)
        return false;
    const std::uint64_t letter = InRange(x & ~(kOnes * 0x20), 'A', 'F');
    if ((InRange(x, '0', '9') | letter) != kHighs)
        return false;
    std::uint64_t v = (x & (kOnes * 0x0F)) + (letter >> 7) * 9;  // each byte's nibble
    v = ((v << 4) | (v >> 8)) & 0x00FF00FF00FF00FFu;               // pairs joined in the even bytes
    v = (v | (v >> 8)) & 0x0000FFFF0000FFFFu;
    bytes = static_cast<std::uint32_t>(v | (v >> 16));
    return true;
}

}  // namespace

int hc(int c) { return kDigits[static_cast<unsigned char>(c)]; }

// Two digits make one byte. An odd last digit is paired with an A. A zero
// byte is stored like any other; the filter drops it later. Runs of eight
// real digits are decoded a word at a time.
char* DecodeHexEntry(const char* in, std::size_t n, char* out)
{
    std::size_t j = 0;
    if (kLittleEndian)
        for (std::uint32_t bytes; j + 8 <= n && DecodeEight(Load8(in + j), bytes); j += 8) {
            std::memcpy(out, &bytes, 4);
            out += 4;
        }
    for (; j + 1 < n; j += 2) {
        std::uint16_t k;
        std::memcpy(&k, in + j, 2);
        *out++ = static_cast<char>(kPairs.byte[k]);
    }
    if (j < n)
        *out++ = static_cast<char>(kDigits[static_cast<unsigned char>(in[j])] << 4 | 10);
    return out;
}

// An escape sequence is taken as ESC and the three bytes after it, whatever
// they are: a shorter sequence takes the next bytes with it, a longer one
// leaves its tail in the text. A run of printable bytes passes a word at a time.
char* FilterTextEntry(const char* in, std::size_t n, char* out, int StripAnsi, int CRetLFeed)
{
    const ByteMap& m = CRetLFeed ? kLineFeeds : kKeepLineEnds;
    for (std::size_t c = 0; c < n;) {
        if (c + 8 <= n) {
            const std::uint64_t x = Load8(in + c);
            const std::uint64_t odd = NotPrintable(x);
            if (!odd) {
                Store8(out, x);
                out += 8;
                c += 8;
                continue;
            }
            // Only the run itself is copied: out may trail in by less than a
            // word, and the bytes after the run are still to be read.
            for (std::size_t run = kLittleEndian ? BytesBefore(odd) : 0; run; --run)
                *out++ = in[c++];
        }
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

// Runs the pipeline over the table: decoding, the filter, then paragraph
// joining when FormatPara is set. No pass looks from one entry into the next,
// so each entry goes through all of them in turn while it is in the cache;
// the text is the same as from running each pass over the whole table.
void RunPasses(LineTable& texbuf, const Flags& flags)
{
    const int strip = flags.StripAnsi;
    const int crlf = flags.CRetLFeed;
    if (flags.FormatPara)
        texbuf.Rewrite([=](const char* in, std::size_t n, char* out) {
            char* end = DecodeHexEntry(in, n, out);
            end = FilterTextEntry(out, static_cast<std::size_t>(end - out), out, strip, crlf);
            return JoinParagraphsEntry(out, static_cast<std::size_t>(end - out), out);
        });
    else
        texbuf.Rewrite([=](const char* in, std::size_t n, char* out) {
            char* end = DecodeHexEntry(in, n, out);
            return FilterTextEntry(out, static_cast<std::size_t>(end - out), out, strip, crlf);
        });
}

}  // namespace quorvane
