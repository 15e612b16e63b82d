// The options after the two file names, each read into the flags: its
// letter, and what the letters /s and /e take after them.
#pragma once

#include "convert.h"
#include "screen_size.h"
#include "system.h"

namespace quorvane {

// Reads one option into flags. Only the second character of an option
// counts as its letter: the first is taken as its delimiter, whatever it
// is, and letters cannot be combined. The screen mode's letter may be
// followed by the screen's size, and the character set's must be followed
// by its name. False for an option not understood, and for the help, after
// which the run ends with the usage text.
bool ReadOption(const NameChar* arg, Flags& flags);

// Reads the size written right after the option letter: "" (none given),
// "132x43" or "132X43", each from kMinScreen to kMaxScreen's, digits only.
// False for a malformed one ("80", "0x24", "80x24x"), which the command line
// treats as a bad option. Char is char on POSIX, wchar_t on Windows.
template <class Char>
bool ReadScreenSize(const Char* s, ScreenSize& size)
{
    size = {};
    if (!*s)
        return true;
    int got[2] = {};
    const int most[2] = {kMaxScreen.cols, kMaxScreen.rows};
    for (int k = 0; k < 2; ++k) {
        const Char* from = s;
        long v = 0;
        for (; *s >= '0' && *s <= '9'; ++s)
            v = v > most[k] ? v : v * 10 + (*s - '0');
        if (s == from || v < kMinScreen || v > most[k])
            return false;
        got[k] = static_cast<int>(v);
        if (k == 0 && *s != 'x' && *s != 'X')
            return false;
        if (k == 0)
            ++s;
    }
    if (*s)
        return false;
    size = {got[0], got[1]};
    return true;
}

}  // namespace quorvane
