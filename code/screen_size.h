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

}  // namespace quorvane
