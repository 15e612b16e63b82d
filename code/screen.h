// Screen mode: the host's bytes drive a terminal emulator (libvterm), and the
// text is what the person at the terminal saw: each line of the main screen
// as it scrolls off the top, and the whole screen at the moments it would
// otherwise be lost or when a key was typed after the host had drawn on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "convert.h"
#include "kernels/kernel.h"
#include "rules.h"
#include "telnet.h"
#include "write.h"

struct VTerm;
struct VTermScreen;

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

// What a test can watch of a run. Every `at` counts the bytes the terminal
// had been given (those Fed shows) when the thing happened; a screen taken
// in front of a sequence that wipes it counts up to that sequence's ESC.
class ScreenWatch {
public:
    virtual ~ScreenWatch() = default;
    // Bytes given to the terminal, in order: the host's data without its
    // Telnet layer, as UTF-8, C1 controls written as ESC and a letter, the
    // character sets' controls left out and their characters in UTF-8, the
    // arguments of a sequence past libvterm's sixteenth left out, a device
    // control string given as an operating system command, a scroll
    // region reset where a resize would leave it off the screen, and the
    // cursor moved back onto the screen where libvterm leaves it outside.
    virtual void Fed(const char* bytes, std::size_t n) = 0;
    // The terminal was made with this size, or resized to it.
    virtual void Sized(std::uint64_t at, ScreenSize size) = 0;
    // A screen was read: its rows as they would be written, each ending in
    // CR LF, without trailing blank rows. A blank one is never written, and
    // one whose cells did not change since the last one read is not read.
    virtual void Taken(std::uint64_t at, std::string_view rows) = 0;
    // A line scrolled off the top of the main screen; written is false when
    // it was left out as already shown in the last screen written.
    virtual void Scrolled(std::uint64_t at, std::string_view line, bool written) = 0;
};

// What a test can change of a run: a watcher, and where memory comes from
// (n zeroed bytes that std::free gives back, or nullptr when there are none).
struct ScreenHooks {
    ScreenWatch* watch = nullptr;
    void* (*memory)(std::size_t n) = nullptr;
};

// The screen back end of a conversion. It is given, in the log's order, the
// decoded bytes of each kept read line, and writes to out, as UTF-8 with CR
// LF line ends: each line of the main screen as it scrolls off the top, and
// the whole screen, after a line holding one FF byte, just before it is
// wiped, before a typed key when the host has redrawn it by cursor address
// since the last screen written, before a window size that would cut off
// what it shows, and at the end of the log. Its memory is
// one screen and the state of the streams, whatever the log's size; running
// out of it takes back what went out and ends the run with status 4.
class ScreenText {
public:
    ScreenText(ScreenSize fixed, TextSink& out, const ScreenHooks& hooks = {});
    ~ScreenText();
    ScreenText(const ScreenText&) = delete;
    ScreenText& operator=(const ScreenText&) = delete;

    // The decoded bytes of one kept read line whose marker is not '>'
    // (every byte, zeros included).
    void Host(const char* bytes, std::size_t n);
    // The decoded bytes of one kept read line whose marker is '>'.
    void Keys(const char* bytes, std::size_t n);
    // Hands the text made so far to out; called after each block of the log.
    void Flush();
    // The end of the log: the last screen, then Flush.
    void Finish();

private:
    friend struct ScreenGlue;

    // A run of bytes whose memory comes from the run's allocator.
    struct Bytes {
        char* p = nullptr;
        std::size_t n = 0, cap = 0;
    };
    // A screen as read: its rows, each with its CR LF, up to the last row
    // that is not blank.
    struct Shot {
        Bytes text;
        bool pending = false;  // read, and not yet written or dropped
        bool ofAlt = false;    // read from the alternate screen
    };
    // Where the host stream stands among the terminal's control sequences,
    // followed as the terminal's own parser does, so that a screen can be
    // read just before a sequence that wipes it.
    struct Lexer {
        enum State : unsigned char { kGround, kEsc, kCsiLeader, kCsiArgs, kCsiIntermed, kString, kEscInString };
        State state = kGround;
        bool intermed = false;
        char inter = 0;  // the first intermediate byte
        int leaders = 0;
        char leader = 0;
        int args = 0;
        long arg = -1, first = -1;  // the argument being read and the first one; -1 when missing
        bool altMode = false;       // an argument names the alternate screen (1047, 1049)
        bool saveMode = false;      // an argument names the saved cursor (1048)
        bool cut = false;           // arguments past the terminal's last one are being left out
        bool escHeld = false;       // an ESC not given yet, until the byte after it is seen
        bool release = false;       // the held ESC goes to the terminal before this byte
        bool ours = false;          // the sequence is a character set's, and left out
        int scs = -1;               // the set, G0 to G3, it names
        std::uint64_t start = 0;    // where the sequence's ESC stands
    };
    // What a byte of a sequence asks for.
    enum class Step : unsigned char { kNone, kRepaint, kErase, kAltMode, kReset, kRestore, kDrop, kDcs, kEnd, kRepeat };

    [[noreturn]] void NoMemory();
    void* Get(std::size_t n);
    void Room(Bytes& b, std::size_t more);
    void Add(Bytes& b, const char* p, std::size_t n);
    void Free(Bytes& b);

    void Start();
    void Feed(const char* p, std::size_t n);
    void Release();
    void Inside();
    void Give(const char* p, std::size_t n);
    Step Lex(unsigned char c, std::uint64_t at);
    Step Escape(unsigned char c);
    char* Map(unsigned char c, char* o);
    void Remember(const char* p, const char* end);
    void Repeat();
    void ResetSets();
    Step Final(unsigned char c);
    void EndArg();
    void Before(Step step, unsigned char final);
    std::size_t Transcode(const char* p, std::size_t n, char* out);
    char* Latin1(unsigned char c, char* out) const;

    std::uint64_t Now() const;
    void Snap(Shot& into, std::uint64_t at);
    void Mirror();
    void ReadRow(int row);
    void Take(std::uint64_t at);
    void Hold(Shot& s);
    static bool Extends(const Bytes& a, const Bytes& b);
    void Commit();
    void PushLine(int cols, const void* cells);
    void Resize(int cols, int rows);
    bool Loses(int cols, int rows) const;
    void Out();

    TextSink& out;
    const ScreenHooks hooks;
    ScreenSize size;
    const bool fixed;
    Telnet host, keys;

    // A UTF-8 character begun in the host stream and not complete yet.
    unsigned char pend[4] = {};
    int pendLen = 0, pendWant = 0;
    // The characters the bytes given so far ended in, given to the terminal
    // with the bytes after them, so that a combining mark meets the
    // character it marks.
    static constexpr std::size_t kHeld = 64;
    char held[kHeld] = {};
    std::size_t heldLen = 0;

    Lexer lex;
    VTerm* vt = nullptr;
    VTermScreen* screen = nullptr;
    bool alt = false;       // the alternate screen is shown
    bool changed = false;   // a cell changed since the last screen read
    // The character sets: what each of G0 to G3 holds ('B' ASCII, '0' the DEC
    // line drawing, 'A' British), which stands for ASCII, and the one a
    // single shift gives the next character from (-1 for none).
    char gset[4] = {'B', 'B', 'B', 'B'};
    int gl = 0, single = -1;
    // The character the host printed last, if nothing but text came after
    // it, for a sequence that repeats it.
    char lastChar[4] = {};
    std::size_t lastLen = 0;
    // The lowest top row of a scroll region and the rightmost left margin
    // the host has set, counted from 0.
    long regionTop = 0, marginLeft = 0;
    bool repaint = false;   // a cursor-addressed repaint came since the last screen read
    std::uint64_t fed = 0;  // bytes given to the terminal
    std::uint64_t now = 0;  // where the bytes being given end, for what they make happen

    Bytes text;       // made and not yet handed to out
    Bytes chars;      // one row's characters, as the terminal gives them
    // The text of each row as it was last read, and which rows the terminal
    // has changed since: a screen read again reads only those.
    Bytes* rowText = nullptr;
    Bytes dirty;
    int mirrored = 0;  // the rows rowText holds
    Shot last, fresh; // the last screen read, and the one being read
    Shot main;        // the main screen as it was when the alternate one was entered
    bool parked = false;
    // The last screen read stands for the lines that scroll off after it,
    // until the screen is wiped; next is where its row for the next one is.
    bool shown = false;
    std::size_t next = 0;
};

// The screen back end of the conversion: each field the select stage keeps,
// decoded with the kernel K, goes to the screen, the keys typed ('>') apart
// from the host's data.
template <class K>
class ScreenBack {
public:
    explicit ScreenBack(ScreenText& text) : screen(text) {}

    const char* TakeCommon(const char* p, const char*) { return p; }
    void Take(char marker, const char* digits, std::size_t n)
    {
        char bytes[kMaxBytes + kPast];
        const std::size_t m = K::DecodeHex(digits, n, bytes);
        if (marker == '>')
            screen.Keys(bytes, m);
        else
            screen.Host(bytes, m);
    }
    void EndOfBlock() { screen.Flush(); }

private:
    ScreenText& screen;
};

}  // namespace quorvane
