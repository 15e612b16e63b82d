// What of the terminal is written, and when. The moments watch every token
// the terminal acts on, before and after, and every change it makes to its
// screen, and write through a Record:
//
//   - each line that goes off the top of the main screen, unless the last
//     screen written showed it (it is left out then);
//   - the whole screen, at the moments it would otherwise be lost or when
//     the person acted on it: just before it is wiped (the whole display
//     erased, a reset) or replaced (the alternate screen entered, entered
//     again or left); before a reverse scroll pushes rows no screen
//     written showed off its bottom; before a typed key when the host has
//     redrawn it since the last screen (by cursor address, or by moving
//     rows that do not go off the top of the main screen); before a window
//     size that would cut off what it shows, and before the repaint that
//     comes after a window size; and at the end of the log.
//
// A screen waits until the next is taken, and is left out when that one
// only adds to it: every character still in its place, or one row that
// only gained characters typed or inserted at the cursor; or, when a line
// goes off the top first, when the screen as it stands then only adds to
// it, so that its lines come out as they go. A blank screen
// is never written, and one whose rows did not change since the last one
// read is not read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "memory.h"
#include "picture.h"
#include "screen_size.h"
#include "terminal.h"

namespace quorvane {

// Where the moments write: whole screens and the lines gone off the top,
// each with its place in the host's stream.
class Record {
public:
    virtual ~Record() = default;
    // A screen written: its size, and its rows, each with its CR LF,
    // without the blank rows at its end.
    virtual void Screen(std::uint64_t at, ScreenSize size, std::string_view rows) = 0;
    // A line gone off the top of the main screen; written is false when it
    // is left out, as the last screen written showed it.
    // wraps says that the line went on in the row after it, wrapped at the
    // edge of the screen.
    virtual void Line(std::uint64_t at, std::string_view line, bool written, bool wraps) = 0;
};

class Moments : public Terminal::Watch {
public:
    Moments(Record& record, Memory& memory);

    // The terminal watched, once it is made.
    void Start(Terminal& t);
    // A key typed; the end of the log. Each at the host's stream's place.
    void Key(std::uint64_t at);
    void End(std::uint64_t at);
    // Resizes the terminal, the screen read first where the new size would
    // cut off what it shows.
    void Resize(std::uint64_t at, ScreenSize to);

    void Before(const Token& t) override;
    void After(const Token& t) override;
    void Changed(Rows rows) override;
    void Moved(Rows to, Rows from, bool whole) override;
    void Pushed(int row, std::string_view line, bool wraps) override;
    void Shown(bool alt) override;

private:
    // A screen as taken: its rows, each with its CR LF, up to the last row
    // that is not blank, and where the cursor stood.
    struct Shot {
        explicit Shot(Memory& m) : text(m) {}
        Bytes text;
        std::uint64_t at = 0;
        ScreenSize size;
        int row = 0, col = 0;
        bool pending = false;  // taken, and not written or left out yet
    };

    Picture& Current() { return alt ? altRows : mainRows; }
    void Capture(std::uint64_t at);
    bool Join(Picture& rows, Bytes& text);
    void Commit();
    bool ExtendedNow();
    bool Reverse(const Token& t);
    bool Loses(ScreenSize to);

    Record& record;
    Terminal* term = nullptr;
    Picture mainRows, altRows;
    Shot last, fresh;
    bool alt = false;
    bool changed = false;   // a row changed since the last screen read
    bool repaint = false;   // the host redrew the screen since the last screen read
    bool armed = false;     // a window size came since, and the repaint after it reads the screen first
    bool resizing = false;  // the terminal is being resized
    int pushed = 0;         // the lines a resize pushed off the top
    std::uint64_t now = 0;  // the place of what the terminal is doing
};

// True when screen b only adds to screen a (rows as a Shot holds them): b
// has every row of a, and each character of a that is not a space stands
// in the same row of b with as many characters before it; or all that
// differs is one row, the cursor's (row, col) in b, which is a's with
// characters inserted just before the cursor.
bool Extends(std::string_view a, std::string_view b, int row, int col);

}  // namespace quorvane
