// The terminal: libvterm, given the host's characters, keeps the screen.
// Its parser reads the stream once. Each token it finds (a run of text, a
// control, an escape or a control sequence) is told to a Watch just before
// the terminal acts on it and just after, with its place in the host's
// stream, and so is every change the terminal makes to its screen: rows
// changed or moved, a line gone off the top, the alternate screen shown or
// left. What is written, and when, is the Watch's to decide (moments.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "host.h"
#include "memory.h"
#include "screen_size.h"

struct VTerm;
struct VTermScreen;
struct VTermState;

namespace quorvane {

// A token of the host's stream, as the terminal's parser found it.
struct Token {
    enum Kind : unsigned char { kText, kControl, kEscape, kSequence };
    Kind kind = kText;
    // A control's byte (an ESC and a letter from 0x40 to 0x5F count as the
    // C1 control they stand for), or the last byte of a sequence.
    unsigned char code = 0;
    // A control sequence's leader ("?") and a sequence's intermediate bytes,
    // each "" when it has none, and a control sequence's arguments.
    const char* leader = "";
    const char* intermed = "";
    const long* args = nullptr;
    int argc = 0;
    // Where in the host's stream the token starts: a sequence at its ESC.
    std::uint64_t at = 0;

    // The k-th argument (from 0), or fallback where it is missing.
    long Arg(int k, long fallback) const;
    // A plain control sequence: no leader, no intermediate byte.
    bool Plain() const { return !*leader && !*intermed; }
};

// The rows of a screen from top up to bottom (not included), and, when a
// row moved, the columns it moved in.
struct Rows {
    int top = 0, bottom = 0;
};

class Terminal {
public:
    class Watch {
    public:
        virtual ~Watch() = default;
        virtual void Before(const Token& t) = 0;
        virtual void After(const Token& t) = 0;
        // Rows of the screen shown changed.
        virtual void Changed(Rows rows) = 0;
        // The cells of rows from moved to to, all of them, or some columns
        // only (whole false).
        virtual void Moved(Rows to, Rows from, bool whole) = 0;
        // The row, its text line, went off the top of the main screen: a
        // scroll moved it off, or a smaller screen pushed it up. wraps says
        // that the line went on in the row after it, wrapped at the edge of
        // the screen (as libvterm still knows it: for all but the last of
        // several lines a scroll moves off at once, it no longer does).
        virtual void Pushed(int row, std::string_view line, bool wraps) = 0;
        // The alternate screen is shown, or the main one again.
        virtual void Shown(bool alt) = 0;
    };

    Terminal(ScreenSize size, Watch& watch, Memory& memory);
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    void Write(const HostChars::Piece& piece);
    void Resize(ScreenSize size);

    // The size; during a resize, the old one until libvterm is done.
    ScreenSize Size() const { return size; }
    bool Alt() const { return alt; }
    void Cursor(int& row, int& col) const;
    // The scroll region's rows.
    Rows Region() const;
    // True when the cells of the row from col on are all erased.
    bool BlankFrom(int row, int col) const;
    // Appends the text of a row of the screen shown to out.
    void RowText(int row, Bytes& out);
    // Tells the changes the terminal holds back (it gathers a row's).
    void Flush();

private:
    friend struct TerminalGlue;
    // The place of the byte the parser is at, and of the ESC that began the
    // sequence it just ended.
    std::uint64_t Place() const;
    std::uint64_t SequenceStart() const;
    void Room(int cols);

    Memory& memory;
    Watch& watch;
    ScreenSize size;
    VTerm* vt = nullptr;
    VTermScreen* screen = nullptr;
    VTermState* state = nullptr;
    const void* parser = nullptr;  // the state's own callbacks, which the tokens go on to
    void* parserData = nullptr;
    void* chars = nullptr;         // the characters of a row, as read
    std::size_t room = 0;          // how many they may be
    Bytes line;                    // a line gone off the top, as text
    int pushed = 0;                // the lines gone off in the move going on
    int resizing = 0;              // the rows before the resize going on, or 0
    HostChars::Piece piece = {};       // what is being written
    std::uint64_t lastEsc = 0;         // the place of the last ESC written before it
    bool alt = false;
    std::uint64_t textEnd = ~std::uint64_t(0);  // the place after the last run of text
};

}  // namespace quorvane
