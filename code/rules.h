// The facts of the log and of the text, each stated once: how much one read
// takes, where the hex field lies, what a digit is worth, which bytes the
// field skips and which the text keeps. Every step and every kernel takes
// them from here.
#pragma once

#include <cstddef>

namespace quorvane {

// A read takes at most 255 characters, so a longer log line arrives in
// pieces; each piece is a read line of its own.
constexpr std::size_t kRead = 255;

// The field of a read line is its first TAB and the characters after it, up
// to kMaxEntry of them; whitespace in it is left out.
constexpr std::size_t kMaxEntry = 39;
constexpr std::size_t kWindow = 1 + kMaxEntry;

// Two digits make one byte, and an odd last digit is paired with an A.
constexpr std::size_t kMaxBytes = (kMaxEntry + 1) / 2;

// What a character that is no hex digit is worth: the digit A. The end of
// the field counts as one, so an odd last digit is paired with an A.
constexpr int kNoDigit = 0xA;

// The bytes that name the log's lines and the text's line ends.
constexpr char TAB = 0x09;
constexpr char LF = 0x0A;
constexpr char FF = 0x0C;
constexpr char CR = 0x0D;
constexpr char ESC = 0x1B;
constexpr char DEL = 0x7F;

// The first Ctrl-Z ends the log: it and everything after it are never read.
constexpr char CtrlZ = 0x1A;

// An escape sequence is taken as ESC and the three bytes after it, whatever
// they are: a shorter one takes the next bytes with it, a longer one leaves
// its tail in the text.
constexpr std::size_t kEscapeLength = 4;

// The converter's own case mapping: a to z go up by 32, every other value,
// negative ones included, comes back unchanged.
constexpr int toupper(int c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }

// The value of a character as a hex digit. Anything that is not a digit
// counts as A, the zero byte included, so junk decodes without an error.
constexpr int hc(int c)
{
    const int u = toupper(c);
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return kNoDigit;
}

// The characters that are hex digits, in either case.
constexpr bool IsHexDigit(unsigned char c)
{
    const int u = toupper(c);
    return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'F');
}

// The whitespace that the field leaves out: TAB, LF, VT, FF, CR and space.
constexpr bool IsSpace(unsigned char c) { return c == ' ' || (c >= TAB && c <= CR); }

// The bytes that pass the filter as they are. Bytes from 0x80 up are not
// among them: they are dropped with the control bytes, unless /e names a
// character set that has them as characters.
constexpr bool IsPrintable(unsigned char c) { return c >= 0x20 && c < DEL; }

// How many of the n bytes at p make one valid UTF-8 character of two to four
// bytes, or 0 when they start none: no overlong form, no surrogate, nothing
// above U+10FFFF, and every byte of it among the n.
constexpr std::size_t Utf8Length(const char* p, std::size_t n)
{
    const auto b = static_cast<unsigned char>(p[0]);
    std::size_t len = 0;
    unsigned lo = 0x80, hi = 0xBF;  // the second byte's range
    if (b >= 0xC2 && b <= 0xDF) {
        len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3;
        lo = b == 0xE0 ? 0xA0 : lo;
        hi = b == 0xED ? 0x9F : hi;
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4;
        lo = b == 0xF0 ? 0x90 : lo;
        hi = b == 0xF4 ? 0x8F : hi;
    }
    if (len == 0 || len > n)
        return 0;
    const auto second = static_cast<unsigned char>(p[1]);
    if (second < lo || second > hi)
        return 0;
    for (std::size_t k = 2; k < len; ++k)
        if ((static_cast<unsigned char>(p[k]) & 0xC0) != 0x80)
            return 0;
    return len;
}

// The C1 controls, U+0080 to U+009F, in UTF-8: the filter drops them as it
// drops the others.
constexpr bool IsUtf8Control(const char* p, std::size_t len)
{
    return len == 2 && static_cast<unsigned char>(p[0]) == 0xC2 && static_cast<unsigned char>(p[1]) < 0xA0;
}

}  // namespace quorvane
