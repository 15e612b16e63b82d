// The scalar kernel: each step's rule, a byte at a time. The other kernels
// give the same bytes faster; this one says what those bytes are.
#pragma once

#include <cstddef>

#include "kernel.h"

namespace quorvane {

struct Scalar {
    static bool Usable() { return true; }  // on every processor the build is for
    static constexpr bool kShortcut = false;  // a CommonLine that takes lines
    static constexpr const char* kName = "scalar";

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
    // is paired with an A. A byte of zero is kept here; the filter drops it.
    static std::size_t DecodeHex(const char* in, std::size_t n, char* out)
    {
        std::size_t cnt = 0;
        for (std::size_t j = 0; j < n; j += 2) {
            const int high = hc(in[j]);
            const int low = j + 1 < n ? hc(in[j + 1]) : 10;
            out[cnt++] = static_cast<char>(high << 4 | low);
        }
        return cnt;
    }

    // Printable bytes and FF pass. CR stays, or becomes LF under CRetLFeed;
    // LF stays, or is dropped under CRetLFeed. With StripAnsi an ESC takes
    // the three bytes after it along, even past the end of the entry. Every
    // other byte is dropped: the control bytes, DEL and 0x80 to 0xFF.
    static std::size_t FilterText(const char* in, std::size_t n, char* out, int StripAnsi, int CRetLFeed)
    {
        std::size_t cnt = 0;
        for (std::size_t c = 0; c < n; ++c) {
            const char b = in[c];
            if (StripAnsi && b == ESC)
                c += kEscape - 1;
            else if (b == FF || IsPrintable(static_cast<unsigned char>(b)))
                out[cnt++] = b;
            else if (b == CR)
                out[cnt++] = CRetLFeed ? LF : CR;
            else if (b == LF && !CRetLFeed)
                out[cnt++] = LF;
        }
        return cnt;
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

    static const char* CommonLine(const char*, const char*, const Options&, char*&) { return nullptr; }
};

}  // namespace quorvane
