// The word kernel: eight bytes in a 64-bit word, in portable C++. Tests on a
// word tell whether any of its bytes needs a closer look, so the common runs
// of digits and text move a word at a time and the rest a byte at a time,
// by the scalar rules. Words are loaded with the first byte in memory as the
// lowest byte, whatever the machine's byte order.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "bits.h"
#include "kernel.h"
#include "out_table.h"
#include "scalar.h"

namespace quorvane::swar {

struct Swar {
    static constexpr const char* kName = "swar";
    static constexpr bool kBuilt = true;
    static constexpr bool kShortcut = false;
    static bool Usable() { return true; }

    static constexpr std::uint64_t kOnes = 0x0101010101010101u;
    static constexpr std::uint64_t kHighs = 0x8080808080808080u;

    static std::uint64_t Load(const char* p)
    {
        std::uint64_t x;
        std::memcpy(&x, p, 8);
        return kLittleEndian ? x : Swap(x);
    }
    static void Store(char* p, std::uint64_t x)
    {
        x = kLittleEndian ? x : Swap(x);
        std::memcpy(p, &x, 8);
    }

    // The high bit of each byte of x below n (n at most 0x80). None is set
    // when no byte is below n; above the lowest, bits may be set that
    // should not be, by the borrow out of a byte.
    static constexpr std::uint64_t BytesBelow(std::uint64_t x, unsigned n) { return (x - kOnes * n) & ~x & kHighs; }

    // The high bit of each byte of x equal to b, with the same proviso.
    static constexpr std::uint64_t Equal(std::uint64_t x, char b)
    {
        return BytesBelow(x ^ (kOnes * static_cast<unsigned char>(b)), 1);
    }

    // For a word whose bytes are all below 0x80: the high bit of each byte
    // from lo to hi is set, and no other bit.
    static constexpr std::uint64_t BytesInRange(std::uint64_t x, unsigned lo, unsigned hi)
    {
        return (x + kOnes * (0x80 - lo)) & ~(x + kOnes * (0x7F - hi)) & kHighs;
    }

    // The high bit of each byte of x that is not printable, with the proviso
    // of BytesBelow: 0x7F is the one byte that x + 1 takes to 0x80.
    static constexpr std::uint64_t NotPrintable(std::uint64_t x)
    {
        static_assert(DEL == 0x7F, "DEL is the byte below 0x80");
        return BytesBelow(x, 0x20) | ((x | (x + kOnes)) & kHighs);
    }

    // How many bytes of x come before the first one whose high bit is set in
    // m, or 8 when none is.
    static unsigned Before(std::uint64_t m) { return m ? LowestBit(m) / 8 : 8; }

    // Whitespace is a byte from TAB to CR or a space, all of them below 0x21.
    static std::size_t CutField(const char* in, std::size_t n, char* out)
    {
        static_assert(TAB < ' ' && CR < ' ', "every whitespace byte is below 0x21");
        std::size_t cnt = 0;
        for (std::size_t r = 0; r < n;) {
            const std::uint64_t x = Load(in + r);
            if (n - r >= 8 && !BytesBelow(x, ' ' + 1)) {
                Store(out + cnt, x);
                cnt += 8;
                r += 8;
                continue;
            }
            out[cnt] = in[r];
            cnt += !IsSpace(static_cast<unsigned char>(in[r++]));
        }
        return cnt;
    }

    // Eight digits at once, when all eight are real digits: the four bytes
    // they stand for, in order, in the low four bytes. Returns false for a
    // word that holds anything else; its pairs go by the scalar rule.
    static bool DecodeEight(std::uint64_t x, std::uint64_t& bytes)
    {
        if (x & kHighs)
            return false;
        const std::uint64_t letter = BytesInRange(x & ~(kOnes * 0x20), 'A', 'F');
        if ((BytesInRange(x, '0', '9') | letter) != kHighs)
            return false;
        std::uint64_t v = (x & (kOnes * 0x0F)) + (letter >> 7) * 9;  // each digit's value
        v = ((v << 4) | (v >> 8)) & 0x00FF00FF00FF00FFu;               // pairs joined in the even bytes
        v = (v | (v >> 8)) & 0x0000FFFF0000FFFFu;
        bytes = (v | (v >> 16)) & 0xFFFFFFFFu;
        return true;
    }

    static std::size_t DecodeHex(const char* in, std::size_t n, char* out)
    {
        std::size_t j = 0, cnt = 0;
        for (std::uint64_t bytes; j + 8 <= n && DecodeEight(Load(in + j), bytes); j += 8, cnt += 4)
            Store(out + cnt, bytes);
        return cnt + scalar::Scalar::DecodeHex(in + j, n - j, out + cnt);
    }

    // What the filter makes of each byte alone: the byte it appends, and
    // whether it appends one. Taken from the scalar rule, byte by byte.
    struct ByteMap {
        std::array<char, 256> to{};
        std::array<bool, 256> keep{};
    };
    static ByteMap MakeByteMap(int CRetLFeed)
    {
        ByteMap m;
        for (int c = 0; c < 256; ++c) {
            const char b = static_cast<char>(c);
            m.keep[c] = scalar::Scalar::FilterText(&b, 1, &m.to[c], 0, CRetLFeed) == 1;
        }
        return m;
    }

    // The loop the filter, joining and the CR LF copy share: the bytes are
    // copied a word at a time up to the first one that marks flags, and
    // step(c, cnt) takes that one, moving the read place c and the write
    // place cnt past it.
    template <class Marks, class Step>
    static std::size_t Runs(const char* in, std::size_t n, char* out, Marks marks, Step step)
    {
        std::size_t c = 0, cnt = 0;
        while (c < n) {
            const std::uint64_t x = Load(in + c);
            Store(out + cnt, x);
            const std::size_t run = Before(marks(x));
            if (run >= n - c)
                return cnt + n - c;
            cnt += run;
            c += run;
            if (run < 8)
                step(c, cnt);
        }
        return cnt;
    }

    // Runs of printable bytes are copied a word at a time; the byte that ends
    // a run goes by the byte map, or starts an escape sequence. Under /e
    // (Chars) a byte from 0x80 up passes as it is when up has it as a
    // character; the map has none of them.
    template <bool Chars>
    static std::size_t Filter(const char* in, std::size_t n, char* out, int StripAnsi, int CRetLFeed,
                              const UpperHalf* up)
    {
        static const ByteMap kMaps[2] = {MakeByteMap(0), MakeByteMap(1)};
        const ByteMap& m = kMaps[CRetLFeed != 0];
        return Runs(in, n, out, NotPrintable, [&](std::size_t& c, std::size_t& cnt) {
            const unsigned char b = static_cast<unsigned char>(in[c]);
            if (StripAnsi && b == ESC) {
                c += kEscapeLength;
                return;
            }
            if constexpr (Chars) {
                if (b >= 0x80) {
                    out[cnt] = in[c++];
                    cnt += up->Of(b).n != 0;
                    return;
                }
            }
            out[cnt] = m.to[b];
            cnt += m.keep[b];
            ++c;
        });
    }
    static std::size_t FilterText(const char* in, std::size_t n, char* out, int StripAnsi, int CRetLFeed)
    {
        return Filter<false>(in, n, out, StripAnsi, CRetLFeed, nullptr);
    }
    static std::size_t FilterChars(const char* in, std::size_t n, char* out, int StripAnsi, int CRetLFeed,
                                   const UpperHalf& up)
    {
        return Filter<true>(in, n, out, StripAnsi, CRetLFeed, &up);
    }

    static std::uint64_t LineFeeds(std::uint64_t x) { return Equal(x, LF); }

    // Runs without a LF are copied a word at a time.
    static std::size_t JoinParagraphs(const char* in, std::size_t n, char* out)
    {
        return Runs(in, n, out, LineFeeds, [&](std::size_t& c, std::size_t& cnt) {
            if (c + 1 < n && in[c + 1] == LF) {
                out[cnt++] = CR;
                out[cnt++] = LF;
                ++c;
            }
            ++c;
        });
    }

    static std::size_t CopyCrLf(const char* in, std::size_t n, char* out)
    {
        return Runs(in, n, out, LineFeeds, [&](std::size_t& c, std::size_t& cnt) {
            out[cnt++] = CR;
            out[cnt++] = LF;
            ++c;
        });
    }

    // A code page's text goes through the table. Under /eutf8 runs without
    // a LF or a byte from 0x80 up are copied a word at a time, and a
    // character from 0x80 up goes by the scalar rule.
    static std::uint64_t LineFeedsOrUpper(std::uint64_t x) { return Equal(x, LF) | (x & kHighs); }
    static std::size_t CopyUtf8(const char* in, std::size_t n, char* out, const UpperHalf& up)
    {
        if (!up.utf8)
            return CopyByTable(in, n, out, up);
        return Runs(in, n, out, LineFeedsOrUpper, [&](std::size_t& c, std::size_t& cnt) {
            if (in[c] != LF) {
                scalar::Scalar::CopyChar(in, n, c, out, cnt, up);
                return;
            }
            out[cnt++] = CR;
            out[cnt++] = LF;
            ++c;
        });
    }

    static bool CutRead(const char* p, const char* end, bool eof, char* held, Read& r)
    {
        return scalar::Scalar::CutRead(p, end, eof, held, r);
    }
    static const char* PastTablessReads(const char* p, const char* end)
    {
        return scalar::Scalar::PastTablessReads(p, end);
    }

    // No shortcut of its own: the common line as the scalar kernel states it.
    static const char* CommonLine(const char* p, const char* end, const FlagTables& t, char*& out)
    {
        return scalar::Scalar::CommonLine(p, end, t, out);
    }
    static const char* CommonLines(const char* p, const char* end, const FlagTables& t, char*& out)
    {
        return scalar::Scalar::CommonLines(p, end, t, out);
    }

    // A word's bytes in the other order: what a big-endian machine loads,
    // turned so that the first byte in memory is the lowest.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    static constexpr bool kLittleEndian = false;
#else
    static constexpr bool kLittleEndian = true;
#endif
    static constexpr std::uint64_t Swap(std::uint64_t x)
    {
        x = ((x & 0x00FF00FF00FF00FFu) << 8) | ((x >> 8) & 0x00FF00FF00FF00FFu);
        x = ((x & 0x0000FFFF0000FFFFu) << 16) | ((x >> 16) & 0x0000FFFF0000FFFFu);
        return (x << 32) | (x >> 32);
    }
};

}  // namespace quorvane::swar
