// The passes that turn each entry of the line table from hex digits into text:
// decoding, the character filter and paragraph joining.
#include <algorithm>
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

template <class Pass>
std::string OnCopy(std::string e, Pass pass)
{
    char* end = pass(e.data(), e.size(), e.data());
    e.resize(static_cast<std::size_t>(end - e.data()));
    return e;
}

#if QUORVANE_SSE2
// The value of each of sixteen characters as a digit, as kDigits has it:
// letters of either case, and 10 for anything that is not a digit.
Vec Nibbles(Vec x)
{
    const Vec digit = InRange16(x, '0', '9');
    const Vec lower = _mm_or_si128(x, Splat(0x20));
    const Vec letter = InRange16(lower, 'a', 'f');
    Vec v = _mm_and_si128(digit, _mm_sub_epi8(x, Splat('0')));
    v = _mm_or_si128(v, _mm_and_si128(letter, _mm_sub_epi8(lower, Splat('a' - 10))));
    return _mm_or_si128(v, _mm_andnot_si128(_mm_or_si128(digit, letter), Splat(10)));
}

// The eight bytes that sixteen characters at p stand for, each in the low
// half of a 16-bit lane.
Vec Pairs(const char* p)
{
    const Vec v = Nibbles(Load16(p));
    return _mm_and_si128(_mm_or_si128(_mm_slli_epi16(v, 4), _mm_srli_epi16(v, 8)), _mm_set1_epi16(0xFF));
}

// The filter looks at this many bytes at once.
constexpr std::size_t kRun = 16;

// How many of the kRun bytes at p come before the first LF.
unsigned LineRun(const char* p) { return LowestBit(Bits(_mm_cmpeq_epi8(Load16(p), Splat(LF))) | 1u << kRun); }

void CopyRun(char* out, const char* p) { Store16(out, Load16(p)); }

// Decodes an entry into text, which lies apart from it, and returns the
// length. The common entry is the 32 digits of a full log line; when its
// sixteen bytes are all printable, no pass changes them, so they go straight
// to out instead, and done is set.
std::size_t DecodeAside(const char* in, std::size_t n, char* text, char*& out, bool& done)
{
    done = false;
    if (n != 32)
        return static_cast<std::size_t>(DecodeHexEntry(in, n, text) - text);
    const Vec t = _mm_packus_epi16(Pairs(in), Pairs(in + 16));
    if (Bits(_mm_or_si128(_mm_cmplt_epi8(t, Splat(0x20)), _mm_cmpeq_epi8(t, Splat(0x7F))))) {
        Store16(text, t);
        return 16;
    }
    Store16(out, t);
    out += 16;
    done = true;
    return 16;
}
#else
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

constexpr std::size_t kRun = 8;

unsigned PrintableRun(const char* p)
{
    if (kLittleEndian) {
        const std::uint64_t odd = NotPrintable(Load8(p));
        return odd ? BytesBefore(odd) : 8;
    }
    unsigned k = 0;
    while (k < kRun && static_cast<unsigned char>(p[k]) >= 0x20 && static_cast<unsigned char>(p[k]) < 0x7F)
        ++k;
    return k;
}

unsigned LineRun(const char* p)
{
    if (kLittleEndian) {
        const std::uint64_t lf = AnyEqual(Load8(p), LF);
        return lf ? BytesBefore(lf) : 8;
    }
    unsigned k = 0;
    while (k < kRun && p[k] != LF)
        ++k;
    return k;
}

void CopyRun(char* out, const char* p) { Store8(out, Load8(p)); }

std::size_t DecodeAside(const char* in, std::size_t n, char* text, char*&, bool& done)
{
    done = false;
    return static_cast<std::size_t>(DecodeHexEntry(in, n, text) - text);
}
#endif

// Copies the first run bytes at in to out: kRun bytes at once while such a
// copy stays before limit, one at a time after that.
void CopyAhead(char* out, const char* in, std::size_t run, const char* limit)
{
    if (limit - out >= static_cast<std::ptrdiff_t>(kRun))
        CopyRun(out, in);
    else
        for (std::size_t k = 0; k < run; ++k)
            out[k] = in[k];
}

// Copies the run of up to run bytes at in + c, of the n there are, to out,
// and moves both on. Returns true when the byte that ended the run is next.
bool TakeRun(const char* in, std::size_t n, std::size_t& c, char*& out, const char* limit, std::size_t run)
{
    run = std::min(run, n - c);
    CopyAhead(out, in + c, run, limit);
    out += run;
    c += run;
    return c < n && run < kRun;
}

// The filter over n bytes at in, which lie apart from the text it writes at
// out, may be read kRun bytes past their end and may be changed. A printable
// run is copied kRun bytes at a time, the bytes after the run included, while
// such a copy stays before limit; the text written there is then written
// again or left beyond the end. Returns where the reading stopped: at n, or
// past it when an escape sequence runs over the end.
#if QUORVANE_SSE2
// Sixteen bytes are looked at together: a mask of the bytes to drop, then the
// runs between them copied. Printable ASCII, FF and CR stay, LF unless
// CRetLFeed is set (then each CR becomes a LF), and with StripAnsi every
// ESC takes the three bytes after it along; all else is dropped.
std::size_t FilterApart(char* in, std::size_t n, char*& out, const char* limit, int StripAnsi, int CRetLFeed)
{
    std::size_t c = 0;
    while (c < n) {
        const std::size_t left = std::min(n - c, kRun);
        const unsigned valid = (1u << left) - 1;
        Vec x = Load16(in + c);
        const unsigned odd = Bits(_mm_or_si128(_mm_cmplt_epi8(x, Splat(0x20)), _mm_cmpeq_epi8(x, Splat(0x7F)))) & valid;
        std::size_t next = c + left;
        if (!odd) {
            CopyAhead(out, in + c, left, limit);
            out += left;
            c = next;
            continue;
        }
        const Vec cr = _mm_cmpeq_epi8(x, Splat(CR));
        unsigned kept = Bits(cr) | Bits(_mm_cmpeq_epi8(x, Splat(FF)));
        if (!CRetLFeed)
            kept |= Bits(_mm_cmpeq_epi8(x, Splat(LF)));
        unsigned drop = odd & ~kept;
        if (StripAnsi)
            for (unsigned esc = Bits(_mm_cmpeq_epi8(x, Splat(ESC))) & valid; esc;) {
                const unsigned k = LowestBit(esc);
                drop |= 0xFu << k;  // ESC and the three bytes after it, ESCs among them
                esc &= ~(0xFu << k);
                next = std::max(next, c + k + 4);
            }
        if (CRetLFeed) {
            x = _mm_or_si128(_mm_andnot_si128(cr, x), _mm_and_si128(cr, Splat(LF)));
            Store16(in + c, x);
        }
        for (unsigned keep = valid & ~drop; keep;) {
            const unsigned at = LowestBit(keep);
            const unsigned run = LowestBit(~(keep >> at));
            CopyAhead(out, in + c + at, run, limit);
            out += run;
            keep &= ~0u << (at + run);
        }
        c = next;
    }
    return c;
}
#else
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

std::size_t FilterApart(char* in, std::size_t n, char*& out, const char* limit, int StripAnsi, int CRetLFeed)
{
    const ByteMap& m = CRetLFeed ? kLineFeeds : kKeepLineEnds;
    std::size_t c = 0;
    while (c < n) {
        if (!TakeRun(in, n, c, out, limit, PrintableRun(in + c)))
            continue;
        if (StripAnsi && in[c] == ESC) {
            c += 4;
            continue;
        }
        const unsigned char b = static_cast<unsigned char>(in[c++]);
        *out = m.to[b];
        out += m.keep[b];
    }
    return c;
}
#endif

// Paragraph joining over n bytes at in, laid out as for FilterApart. When
// more bytes follow (last is false), an LF at the end is left unread, so
// that it can be paired with what comes next. Returns where reading stopped.
std::size_t JoinApart(const char* in, std::size_t n, char*& out, const char* limit, bool last)
{
    std::size_t c = 0;
    while (c < n) {
        if (!TakeRun(in, n, c, out, limit, LineRun(in + c)))
            continue;
        if (c + 1 == n && !last)
            break;
        if (c + 1 < n && in[c + 1] == LF) {
            *out++ = CR;
            *out++ = LF;
            ++c;
        }
        ++c;
    }
    return c;
}

// Runs a pass made for bytes that lie apart over an entry that may be
// rewritten in place: the entry is taken in pieces, each copied aside first,
// so that the text may be written over the bytes it came from. The text of
// the bytes read so far is never longer than they are, so up to that length
// from where the text starts is free to be written.
template <class Apart>
char* InPieces(const char* in, std::size_t n, char* out, Apart pass)
{
    constexpr std::size_t kPiece = 64;
    char piece[kPiece + kRun];
    char* const start = out;
    for (std::size_t c = 0; c < n;) {
        const std::size_t k = std::min(kPiece, n - c);
        std::memcpy(piece, in + c, k);
        std::memset(piece + k, 0, kRun);  // read past the end, though never used
        c += pass(piece, k, out, start + c + k, c + k == n);
    }
    return out;
}

}  // namespace

int hc(int c) { return kDigits[static_cast<unsigned char>(c)]; }

// Two digits make one byte. An odd last digit is paired with an A. A zero
// byte is stored like any other; the filter drops it later. Thirty-two
// characters are decoded at once where SSE2 is there, runs of eight real
// digits a word at a time elsewhere.
char* DecodeHexEntry(const char* in, std::size_t n, char* out)
{
    std::size_t j = 0;
#if QUORVANE_SSE2
    for (; j + 32 <= n; j += 32, out += 16)
        Store16(out, _mm_packus_epi16(Pairs(in + j), Pairs(in + j + 16)));
    if (j + 16 <= n) {
        const Vec v = Pairs(in + j);
        _mm_storel_epi64(reinterpret_cast<Vec*>(out), _mm_packus_epi16(v, v));
        j += 16;
        out += 8;
    }
#else
    if (kLittleEndian)
        for (std::uint32_t bytes; j + 8 <= n && DecodeEight(Load8(in + j), bytes); j += 8) {
            std::memcpy(out, &bytes, 4);
            out += 4;
        }
#endif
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
// leaves its tail in the text. The entry is filtered in pieces, each copied
// aside first, so that the text may be written over the bytes it came from.
char* FilterTextEntry(const char* in, std::size_t n, char* out, int StripAnsi, int CRetLFeed)
{
    return InPieces(in, n, out, [=](char* piece, std::size_t k, char*& o, const char* limit, bool) {
        return FilterApart(piece, k, o, limit, StripAnsi, CRetLFeed);
    });
}

// A single LF vanishes; two in a row become one CR LF line break. The entry
// is joined in pieces copied aside, as the filter does.
char* JoinParagraphsEntry(const char* in, std::size_t n, char* out)
{
    return InPieces(in, n, out, [](char* piece, std::size_t k, char*& o, const char* limit, bool last) {
        return JoinApart(piece, k, o, limit, last);
    });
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
// the text is the same as from running each pass over the whole table. An
// entry is decoded aside and filtered back into the table, where the bytes up
// to the end of its digits are free to be written.
void RunPasses(LineTable& texbuf, const Flags& flags)
{
    const int strip = flags.StripAnsi;
    const int crlf = flags.CRetLFeed;
    char text[LineTable::kMaxEntry + kRun] = {};
    char lines[LineTable::kMaxEntry + kRun] = {};
    if (flags.FormatPara)
        texbuf.Rewrite([&](const char* in, std::size_t n, char* out) {
            bool done;
            const std::size_t len = DecodeAside(in, n, text, out, done);
            if (done)
                return out;
            char* end = lines;
            FilterApart(text, len, end, lines + sizeof lines, strip, crlf);
            JoinApart(lines, static_cast<std::size_t>(end - lines), out, out + n, true);
            return out;
        });
    else
        texbuf.Rewrite([&](const char* in, std::size_t n, char* out) {
            bool done;
            const std::size_t len = DecodeAside(in, n, text, out, done);
            if (done)
                return out;
            FilterApart(text, len, out, out + n, strip, crlf);
            return out;
        });
}

}  // namespace quorvane
