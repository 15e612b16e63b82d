// The character set of the host's bytes from 0x80 up, which the option /e
// names: how Flags holds it, the names, and each code page's characters.
#pragma once

#include <cstdint>
#include <iterator>

#include "codepages.h"
#include "rules.h"

namespace quorvane {

// Flags::Charset is one of these: no /e, the code page kCodePages[Charset -
// 1], or UTF-8.
constexpr int kNoCharset = 0;
constexpr int kCodePage437 = 1;
constexpr int kCodePageCount = static_cast<int>(std::size(kCodePages));
constexpr int kUtf8 = kCodePageCount + 1;
static_assert(kCodePages[kCodePage437 - 1].upper[0x49] == 0x2554, "code page 437 comes first");

// The name of UTF-8, the one set that is no code page.
constexpr const char* kUtf8Name = "utf8";

// True when the name, as the option spells it, is s; case does not count.
// Char is char on POSIX, wchar_t on Windows.
template <class Char>
constexpr bool NameIs(const Char* s, const char* name)
{
    for (; *name; ++s, ++name)
        if (!*s || toupper(static_cast<int>(*s)) != toupper(*name))
            return false;
    return !*s;
}

// The set the option calls name (what follows its letter), or kNoCharset
// for a name it does not know.
template <class Char>
constexpr int CharsetNamed(const Char* name)
{
    for (int k = 0; k < kCodePageCount; ++k)
        if (NameIs(name, kCodePages[k].name) || (kCodePages[k].alias && NameIs(name, kCodePages[k].alias)))
            return k + 1;
    return NameIs(name, kUtf8Name) ? kUtf8 : kNoCharset;
}

constexpr bool IsCodePage(int charset) { return charset >= 1 && charset <= kCodePageCount; }

// The code points of the bytes 0x80 to 0xFF, the first for 0x80, 0 where
// there is no character: a code page's; for UTF-8, code page 437's, which a
// byte that is no part of a valid UTF-8 character is taken for. Bytes
// below 0x80 are ASCII in every set, controls included.
constexpr const std::uint16_t* UpperCodePoints(int charset)
{
    return kCodePages[IsCodePage(charset) ? charset - 1 : kCodePage437 - 1].upper;
}

}  // namespace quorvane
