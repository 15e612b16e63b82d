// The scalar kernel: each step's rule, a byte at a time. The other kernels
// give the same bytes faster; this one says what those bytes are.
#pragma once

#include <cstddef>
#include <cstring>

#include "common_line.h"
#include "kernel.h"

namespace quorvane::scalar {

struct Scalar {
    static constexpr const char* kName = "scalar";
    static constexpr bool kBuilt = true;
    static constexpr bool kShortcut = false;  // its CommonLine states the shortcut; the steps are the rule
    static bool Usable() { return true; }

    // Whitespace inside the field is left out; every other character is
    // copied, digit or not: the decoding decides what it means.
    static std::size_t CutField(const char* in, std::size_t n, char* out)
    {
        std::size_t cnt = 0;
        for (std::size_t i = 0; i < n; ++i)
            if (!IsSpace(static_cast<unsigned char>(in[i])))
                out[cnt++] = in[i];
        return cnt;
    }

    // Two digits make one byte, the first the high half. An odd last digit
    // is paired with the field's end. A byte of zero is kept here; the
    // filter drops it.
    static std::size_t DecodeHex(const char* in, std::size_t n, char* out)
    {
        std::size_t cnt = 0;
        for (std::size_t j = 0; j < n; j += 2) {
            const int high = hc(in[j]);
            const int low = j + 1 < n ? hc(in[j + 1]) : kNoDigit;
            out[cnt++] = static_cast<char>(high << 4 | low);
        }
        return cnt;
    }

    // Printable bytes and FF pass. CR stays, or becomes LF under CRetLFeed;
    // LF stays, or is dropped under CRetLFeed. With StripAnsi an ESC takes
    // the three bytes after it along, even past the end of the entry. A
    // byte from 0x80 up that the host's set has as a character passes too,
    // as it is. Every other byte is dropped: the control bytes, DEL, and
    // the bytes from 0x80 up that are no character.
    static std::size_t FilterChars(const char* in, std::size_t n, char* out, int StripAnsi, int CRetLFeed,
                                   const UpperHalf& up)
    {
        std::size_t cnt = 0;
        for (std::size_t c = 0; c < n; ++c) {
            const char b = in[c];
            const auto u = static_cast<unsigned char>(b);
            if (StripAnsi && b == ESC)
                c += kEscapeLength - 1;
            else if (b == FF || IsPrintable(u) || (u >= 0x80 && up.Of(u).n))
                out[cnt++] = b;
            else if (b == CR)
                out[cnt++] = CRetLFeed ? LF : CR;
            else if (b == LF && !CRetLFeed)
                out[cnt++] = LF;
        }
        return cnt;
    }

    // Without /e no byte from 0x80 up is a character: they are all dropped.
    static std::size_t FilterText(const char* in, std::size_t n, char* out, int StripAnsi, int CRetLFeed)
    {
        static const UpperHalf kNone{};
        return FilterChars(in, n, out, StripAnsi, CRetLFeed, kNone);
    }

    // A single LF vanishes, so the lines of a paragraph run together; two in
    // a row become one CR LF line break. Only the LFs of this entry pair up.
    static std::size_t JoinParagraphs(const char* in, std::size_t n, char* out)
    {
        std::size_t cnt = 0;
        for (std::size_t c = 0; c < n; ++c) {
            if (in[c] != LF) {
                out[cnt++] = in[c];
            } else if (c + 1 < n && in[c + 1] == LF) {
                out[cnt++] = CR;
                out[cnt++] = LF;
                ++c;
            }
        }
        return cnt;
    }

    // The text has DOS line ends: every LF goes out as CR LF, and a CR in
    // front of it is not merged with the one added.
    static std::size_t CopyCrLf(const char* in, std::size_t n, char* out)
    {
        std::size_t cnt = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (in[i] == LF)
                out[cnt++] = CR;
            out[cnt++] = in[i];
        }
        return cnt;
    }

    // The text under /e as it goes out: every LF as CR LF, and every byte
    // from 0x80 up as its character in UTF-8.
    static std::size_t CopyUtf8(const char* in, std::size_t n, char* out, const UpperHalf& up)
    {
        std::size_t cnt = 0;
        for (std::size_t i = 0; i < n;) {
            if (static_cast<unsigned char>(in[i]) >= 0x80) {
                CopyChar(in, n, i, out, cnt, up);
                continue;
            }
            if (in[i] == LF)
                out[cnt++] = CR;
            out[cnt++] = in[i++];
        }
        return cnt;
    }

    // The character that the byte from 0x80 up at in[i] starts, out at
    // out[cnt]; moves i and cnt past it. Under /eutf8 a valid UTF-8
    // character of the n bytes goes out as it is, or not at all when it is
    // a C1 control; any other byte is its character in up, which is nothing
    // for a byte with none.
    static void CopyChar(const char* in, std::size_t n, std::size_t& i, char* out, std::size_t& cnt,
                         const UpperHalf& up)
    {
        const std::size_t len = up.utf8 ? Utf8Length(in + i, n - i) : 0;
        if (len) {
            if (!IsUtf8Control(in + i, len))
                for (std::size_t k = 0; k < len; ++k)
                    out[cnt++] = in[i + k];
            i += len;
            return;
        }
        const Utf8Char& c = up.Of(static_cast<unsigned char>(in[i++]));
        std::memcpy(out + cnt, &c, sizeof c);
        cnt += c.n;
    }

    // One pass over the read's bytes finds its end, whether it has CRs, and
    // its first zero byte, after which its text ends.
    static bool CutRead(const char* p, const char* end, bool eof, char* held, Read& r)
    {
        const char* q = p;
        const char* zero = nullptr;
        bool crs = false, done = false;
        for (std::size_t cnt = 0; q < end && !done;) {
            const char c = *q++;
            if (c == CR) {
                crs = true;
                continue;
            }
            if (c == 0 && !zero)
                zero = q - 1;
            done = ++cnt == kRead || c == LF;
        }
        if (!done && !eof)
            return false;
        r.next = q;
        const char* text_end = zero ? zero : q;
        if (!crs) {
            r.text = p;
            r.n = static_cast<std::size_t>(text_end - p);
            return true;
        }
        std::size_t n = 0;
        for (const char* s = p; s < text_end; ++s) {
            held[n] = *s;
            n += *s != CR;
        }
        r.text = held;
        r.n = n;
        return true;
    }

    // The reads from p on are kRead characters each up to the first TAB,
    // LF or CR; those that end before it, and by end, hold no TAB.
    static const char* PastTablessReads(const char* p, const char* end)
    {
        const char* q = p;
        while (q < end && *q != TAB && *q != LF && *q != CR)
            ++q;
        return p + static_cast<std::size_t>(q - p) / kRead * kRead;
    }

    // The common line (common_line.h), told apart from the others in plain
    // terms: the fast kernels take these lines and no other. Its text is
    // what the steps make of its field.
    static const char* CommonLine(const char* p, const char* end, const FlagTables& t, char*& out)
    {
        using namespace common_line;
        const FlagTables::Lead lead = t.lead[static_cast<unsigned char>(p[0])];
        if (lead == FlagTables::kStepByStep || (lead == FlagTables::kTake && p[1] != TAB))
            return nullptr;
        // The read ends at its first LF, which must be one of the log's bytes.
        const char* e = nullptr;
        for (const char* r = p; r < end && r < p + kLine && !e; ++r)
            if (*r == LF)
                e = r + 1;
        if (!e || lead == FlagTables::kSkip)
            return e;
        // The window ends at the read's LF, or kWindow characters after the TAB.
        const std::size_t lf = static_cast<std::size_t>(e - 1 - p), stop = lf < kWindowEnd ? lf : kWindowEnd;
        std::size_t nd = 0;
        while (nd < kDigits && Place(nd) < stop && IsHexDigit(static_cast<unsigned char>(p[Place(nd)])))
            ++nd;
        for (std::size_t k = kStart; k < stop; ++k)
            if (!(kPlaces.first[nd] >> k & 1) && p[k] != ' ')
                return nullptr;
        // Without /e upper has no characters: FilterChars is FilterText, and
        // CopyUtf8, given no byte from 0x80 up, is CopyCrLf.
        char field[kMaxEntry], bytes[kMaxBytes], text[kMaxBytes], joined[kMaxBytes];
        const std::size_t window = (lf < kWindowEnd ? lf + 1 : kWindowEnd) - kStart;
        const std::size_t m = DecodeHex(field, CutField(p + kStart, window, field), bytes);
        std::size_t n = FilterChars(bytes, m, text, t.StripAnsi, t.CRetLFeed, t.upper);
        if (t.FormatPara)
            n = JoinParagraphs(text, n, joined);
        out += CopyUtf8(t.FormatPara ? joined : text, n, out, t.upper);
        return e;
    }

    // The common lines one after the other.
    static const char* CommonLines(const char* p, const char* end, const FlagTables& t, char*& out)
    {
        for (const char* e; p < end && (e = CommonLine(p, end, t, out));)
            p = e;
        return p;
    }
};

}  // namespace quorvane::scalar
