// The size of the screen mode's terminal.
#pragma once

namespace quorvane {

// A screen's width and height. 0 x 0 asks for the size the log negotiates
// (the window size in the '>' lines), else 80 x 24.
struct ScreenSize {
    int cols = 0, rows = 0;
};

// The fewest and the most columns or rows a screen has, and the size of one
// that no one gave.
constexpr int kMinScreen = 2, kMaxScreen = 1000;
constexpr ScreenSize kDefaultScreen = {80, 24};

}  // namespace quorvane
