// The size of the screen mode's terminal.
#pragma once

namespace quorvane {

// A screen's width and height. 0 x 0 asks for the size the log negotiates
// (the window size in the '>' lines), else 80 x 24.
struct ScreenSize {
    int cols = 0, rows = 0;
};

// The fewest columns or rows a screen has, the most of each, and the size
// of one that no one gave. The most are what keeps the memory of a screen
// (two of them, the main and the alternate, at 36 bytes a cell) and the
// time a resize takes small, whatever sizes a log gives: a larger window
// size from the log is held to them, a larger size given is refused.
constexpr int kMinScreen = 2;
constexpr ScreenSize kMaxScreen = {400, 200};
constexpr ScreenSize kDefaultScreen = {80, 24};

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
