// A character as UTF-8, for the screen mode's rooms.
#pragma once

#include <cstdint>

namespace quorvane {

// Writes code point c at o as UTF-8 and returns the place after it; a value
// no character has (a surrogate, or past U+10FFFF) becomes U+FFFD.
inline char* Utf8(std::uint32_t c, char* o)
{
    if ((c >= 0xD800 && c < 0xE000) || c > 0x10FFFF)
        c = 0xFFFD;
    if (c < 0x80) {
        *o++ = static_cast<char>(c);
    } else if (c < 0x800) {
        *o++ = static_cast<char>(0xC0 | c >> 6);
        *o++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *o++ = static_cast<char>(0xE0 | c >> 12);
        *o++ = static_cast<char>(0x80 | (c >> 6 & 0x3F));
        *o++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *o++ = static_cast<char>(0xF0 | c >> 18);
        *o++ = static_cast<char>(0x80 | (c >> 12 & 0x3F));
        *o++ = static_cast<char>(0x80 | (c >> 6 & 0x3F));
        *o++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    return o;
}

// The most bytes a character takes in UTF-8.
constexpr int kUtf8Max = 4;

}  // namespace quorvane
