// The screen back end: the host's bytes through the Telnet layer and a UTF-8
// check into libvterm, which keeps the screen; what of it is written, and
// when, is decided here.
#include "screen.h"

#include <vterm.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "fail.h"
#include "rules.h"

namespace quorvane {

namespace {

// The text is handed on at least this often, so that a block of the log
// full of screens never holds much of it.
constexpr std::size_t kSoon = std::size_t(1) << 18;

// The shifts between G0 and G1.
constexpr char kShiftOut = 0x0E, kShiftIn = 0x0F;

// The most bytes Feed is given at once: a piece of a read as UTF-8.
constexpr std::size_t kFeedMax = 2 * 256 + 8;

// libvterm keeps 16 arguments of a control sequence and writes past them
// when there are more, so the bytes of any further ones are left out.
constexpr int kMaxArgs = 16;

// The bytes of a read line are taken this many at a time.
constexpr std::size_t kPiece = 256;

// What stands in the cell behind a wide character.
constexpr std::uint32_t kWideRest = 0xFFFFFFFF;

constexpr char kCrLf[] = "\r\n";
constexpr char kFfLine[] = "\f\r\n";

// Code point c as UTF-8; a value no character has becomes U+FFFD.
char* Utf8(std::uint32_t c, char* o)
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

// Past the UTF-8 character that starts at p.
const char* NextChar(const char* p)
{
    for (++p; (static_cast<unsigned char>(*p) & 0xC0) == 0x80; ++p) {
    }
    return p;
}

// libvterm joins a combining mark to the character before it only when
// both come in one write (at the last column it drops a mark that comes
// later), so the end of what it is given waits for the bytes after it:
// from the last character below U+0300, which no mark is, or, when what
// follows that one would not fit, the last character alone. Nothing before
// a control byte waits: the control parts them in one write too. Returns
// where the part that waits starts.
std::size_t Trailing(const char* p, std::size_t n, std::size_t most)
{
    std::size_t h = n, last = n;
    while (h > 0) {
        std::size_t c = h - 1;
        while (c > 0 && (static_cast<unsigned char>(p[c]) & 0xC0) == 0x80)
            --c;
        const auto lead = static_cast<unsigned char>(p[c]);
        if (lead < 0x20 || lead == 0x7F)
            break;
        if (last == n)
            last = c;
        if (n - c > most)
            return last;
        h = c;
        if (lead < 0xCC)  // ASCII, or a two-byte character below U+0300
            break;
    }
    return h;
}

// The row that starts at p in a screen's text, without its CR LF.
std::size_t RowLength(const char* p, const char* end)
{
    return static_cast<std::size_t>(static_cast<const char*>(std::memchr(p, CR, static_cast<std::size_t>(end - p))) - p);
}

}  // namespace

// The functions libvterm calls back, which reach into the screen's room.
struct ScreenGlue {
    static void* Memory(std::size_t n, void* self) { return static_cast<ScreenText*>(self)->Get(n); }
    static void Free(void* p, void*) { std::free(p); }
    static void Output(const char*, std::size_t, void*) {}
    static int Damage(VTermRect rect, void* self)
    {
        auto* s = static_cast<ScreenText*>(self);
        s->changed = true;
        const int end = std::min(rect.end_row, s->mirrored);
        if (rect.start_row < end)
            std::memset(s->dirty.p + rect.start_row, 1, static_cast<std::size_t>(end - rect.start_row));
        return 1;
    }
    // A part of the screen moved. Lines moved up off the top of the main
    // screen go to PushLine; any other move up or down loses lines of the
    // alternate screen or of a region, and counts as a repaint, so that the
    // next key reads what they showed. Returns 0, so the move still counts
    // as changed cells.
    static int MoveRect(VTermRect dest, VTermRect src, void* self)
    {
        auto* s = static_cast<ScreenText*>(self);
        const bool pushed = !s->alt && dest.start_row == 0 && src.start_row > 0 && dest.start_col == 0 &&
                            dest.end_col == s->size.cols;
        if (src.start_row != dest.start_row && !pushed)
            s->repaint = true;
        return 0;
    }
    static int Prop(VTermProp prop, VTermValue* val, void* self)
    {
        if (prop == VTERM_PROP_ALTSCREEN)
            static_cast<ScreenText*>(self)->alt = val->boolean != 0;
        return 1;
    }
    static int PushLine(int cols, const VTermScreenCell* cells, void* self)
    {
        static_cast<ScreenText*>(self)->PushLine(cols, cells);
        return 1;
    }

    // A row of cells as text, appended to b, as the terminal reads its own
    // rows: each cell's characters; an erased cell is a space, and none
    // ends the row; the cell behind a wide character is nothing.
    static void AddRow(ScreenText& s, ScreenText::Bytes& b, int cols, const VTermScreenCell* cells)
    {
        std::size_t spaces = 0;
        for (const VTermScreenCell* c = cells; c < cells + cols; ++c) {
            if (c->chars[0] == kWideRest)
                continue;
            if (c->chars[0] == 0 || (c->chars[0] == ' ' && c->chars[1] == 0)) {
                ++spaces;
                continue;
            }
            s.Room(b, spaces + std::size_t(4) * VTERM_MAX_CHARS_PER_CELL);
            std::memset(b.p + b.n, ' ', spaces);
            char* o = b.p + b.n + spaces;
            spaces = 0;
            for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c->chars[i]; ++i)
                o = Utf8(c->chars[i], o);
            b.n = static_cast<std::size_t>(o - b.p);
        }
    }
};

namespace {

VTermAllocatorFunctions kMemory = {&ScreenGlue::Memory, &ScreenGlue::Free};

const VTermScreenCallbacks kCallbacks = {
    &ScreenGlue::Damage,
    &ScreenGlue::MoveRect,
    nullptr,            // movecursor
    &ScreenGlue::Prop,  // settermprop
    nullptr,            // bell
    nullptr,            // resize
    &ScreenGlue::PushLine,
    nullptr,  // sb_popline: a line written once does not come back
};

}  // namespace

ScreenText::ScreenText(ScreenSize fixedSize, TextSink& sink, const ScreenHooks& with)
    : out(sink), hooks(with), size(fixedSize), fixed(fixedSize.cols > 0 && fixedSize.rows > 0)
{
    if (!fixed)
        size = kDefaultScreen;
}

ScreenText::~ScreenText()
{
    if (vt)
        vterm_free(vt);
    Free(text);
    Free(last.text);
    Free(fresh.text);
    Free(main.text);
    Free(chars);
    Free(dirty);
    for (int row = 0; row < mirrored; ++row)
        Free(rowText[row]);
    std::free(rowText);
}

// Memory

void ScreenText::NoMemory()
{
    out.Discard();
    OutOfMemory();
}

void* ScreenText::Get(std::size_t n)
{
    n = std::max<std::size_t>(n, 1);
    void* p = hooks.memory ? hooks.memory(n) : std::calloc(1, n);
    if (!p)
        NoMemory();
    return p;
}

void ScreenText::Room(Bytes& b, std::size_t more)
{
    if (b.n + more <= b.cap)
        return;
    const std::size_t cap = std::max({b.cap * 2, b.n + more, std::size_t(256)});
    char* p = static_cast<char*>(Get(cap));
    if (b.n)
        std::memcpy(p, b.p, b.n);
    std::free(b.p);
    b.p = p;
    b.cap = cap;
}

void ScreenText::Add(Bytes& b, const char* p, std::size_t n)
{
    Room(b, n);
    std::memcpy(b.p + b.n, p, n);
    b.n += n;
}

void ScreenText::Free(Bytes& b)
{
    std::free(b.p);
    b = {};
}

// The streams

void ScreenText::Host(const char* bytes, std::size_t n)
{
    const char* end = bytes + n;
    for (const char* p = bytes; p < end;) {
        char data[kPiece];
        char* o = data;
        p = host.Take(p, p + std::min(static_cast<std::size_t>(end - p), kPiece), o);
        if (o == data)
            continue;  // Telnet commands only (a window size from the host is none of the terminal's)
        if (!vt)
            Start();
        char utf[2 * kPiece + 8];
        Feed(utf, Transcode(data, static_cast<std::size_t>(o - data), utf));
    }
}

// The characters held back from the last read go to the terminal before
// a screen is read.
void ScreenText::Release()
{
    const std::size_t n = heldLen;
    heldLen = 0;
    Give(held, n);
}

// A read of typed keys is one moment, at its first data byte; a window size
// in it applies from where it stands, and the keys after it are a moment of
// their own, as they would be in a read of their own.
void ScreenText::Keys(const char* bytes, std::size_t n)
{
    Release();
    bool typed = false;
    const char* end = bytes + n;
    for (const char* p = bytes; p < end;) {
        char data[kPiece];
        char* o = data;
        p = keys.Take(p, p + std::min(static_cast<std::size_t>(end - p), kPiece), o);
        if (o > data && !typed) {
            typed = true;
            if (repaint && vt)
                Take(Now());
        }
        if (keys.sized) {
            Resize(keys.cols, keys.rows);
            typed = false;
        }
    }
}

void ScreenText::Flush() { Out(); }

void ScreenText::Finish()
{
    if (pendLen) {
        // A character the log ends in the middle of is no UTF-8.
        char tail[8];
        char* o = tail;
        for (int k = 0; k < pendLen; ++k)
            o = Latin1(pend[k], o);
        pendLen = 0;
        if (!vt)
            Start();
        Feed(tail, static_cast<std::size_t>(o - tail));
    }
    Release();
    if (lex.escHeld && vt) {
        lex.escHeld = false;
        Give("\x1b", 1);
    }
    if (vt) {
        // A log that ends on the alternate screen ends with the main screen
        // as it was left, then the alternate one: the main one goes before
        // an alternate screen that waits, or after a main one that waits,
        // and the alternate screen is read again after it.
        if (alt && parked && main.text.n) {
            if (last.pending && last.ofAlt) {
                Add(text, kFfLine, 3);
                Add(text, main.text.p, main.text.n);
            } else {
                Hold(main);
                changed = true;
            }
        }
        Take(Now());
        if (last.pending)
            Commit();
    }
    Flush();
}

// The terminal is made when the first host byte comes, at the size given,
// else the one the log negotiated before it, else 80 x 24.
void ScreenText::Start()
{
    vt = vterm_new_with_allocator(size.rows, size.cols, &kMemory, this);
    vterm_set_utf8(vt, 1);
    vterm_output_set_callback(vt, &ScreenGlue::Output, nullptr);  // answers to the host's queries go nowhere
    screen = vterm_obtain_screen(vt);
    vterm_screen_enable_altscreen(screen, 1);
    vterm_screen_set_callbacks(screen, &kCallbacks, this);
    // The changed cells of a row are gathered, and told row by row.
    vterm_screen_set_damage_merge(screen, VTERM_DAMAGE_ROW);
    Mirror();
    vterm_screen_reset(screen, 1);
    if (hooks.watch)
        hooks.watch->Sized(0, size);
}

// UTF-8 passes as it is; a byte that is not part of a valid character is its
// Latin-1 character. out has room for two bytes for each one of p and three
// held over.
std::size_t ScreenText::Transcode(const char* p, std::size_t n, char* out0)
{
    char* o = out0;
    for (std::size_t i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(p[i]);
        if (pendLen) {
            // The second byte's range depends on the first: no overlong
            // form, no surrogate, nothing past U+10FFFF.
            unsigned char lo = 0x80, hi = 0xBF;
            if (pendLen == 1) {
                if (pend[0] == 0xE0)
                    lo = 0xA0;
                else if (pend[0] == 0xED)
                    hi = 0x9F;
                else if (pend[0] == 0xF0)
                    lo = 0x90;
                else if (pend[0] == 0xF4)
                    hi = 0x8F;
            }
            if (c >= lo && c <= hi) {
                pend[pendLen++] = c;
                if (pendLen == pendWant) {
                    if (pendWant == 2 && pend[0] == 0xC2 && pend[1] < 0xA0) {
                        o = Latin1(pend[1], o);  // U+0080 to U+009F: the C1 control
                    } else {
                        std::memcpy(o, pend, static_cast<std::size_t>(pendLen));
                        o += pendLen;
                    }
                    pendLen = 0;
                }
                continue;
            }
            for (int k = 0; k < pendLen; ++k)
                o = Latin1(pend[k], o);
            pendLen = 0;
        }
        if (c < 0x80) {
            *o++ = static_cast<char>(c);
        } else if (c >= 0xC2 && c <= 0xF4) {
            pend[0] = c;
            pendLen = 1;
            pendWant = c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        } else {
            o = Latin1(c, o);
        }
    }
    return static_cast<std::size_t>(o - out0);
}

// Byte c as its Latin-1 character: 0x80 to 0x9F are the C1 controls, which
// the terminal reads as ESC and a letter, the rest are letters and signs.
char* ScreenText::Latin1(unsigned char c, char* o) const
{
    if (c < 0xA0) {
        *o++ = ESC;
        *o++ = static_cast<char>(c - 0x40);
    } else {
        *o++ = static_cast<char>(0xC0 | c >> 6);
        *o++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    return o;
}

// The terminal is given the host stream, with what the screen mode does
// itself taken out of it (see Lex), in runs; a run ends just before the
// last byte of a sequence that may wipe the screen, so that the screen can
// still be read as it was, and just after one that puts a saved cursor
// back, so that the cursor can be kept on the screen.
void ScreenText::Feed(const char* p, std::size_t n)
{
    char run[kHeld + 3 * kFeedMax + 8];
    std::memcpy(run, held, heldLen);
    char* o = run + heldLen;
    heldLen = 0;
    const char* end = p + n;
    for (const char* q = p; q < end; ++q) {
        if (lex.state == Lexer::kGround && !lex.escHeld) {
            if (gset[gl] == 'B' && single < 0) {
                // Text in ASCII goes as it is, up to the next byte that is
                // the screen mode's.
                const char* r = q;
                while (r < end && *r != ESC && *r != kShiftOut && *r != kShiftIn)
                    ++r;
                std::memcpy(o, q, static_cast<std::size_t>(r - q));
                Remember(o, o + (r - q));
                o += r - q;
                q = r;
                if (q == end)
                    break;
            } else if (*q >= 0x20 && *q < DEL) {
                char* from = o;
                o = Map(static_cast<unsigned char>(*q), o);
                Remember(from, o);
                continue;
            } else if (static_cast<unsigned char>(*q) >= 0x80) {
                single = -1;
                *o = *q;
                Remember(o, o + 1);
                ++o;
                continue;
            }
        }
        const auto c = static_cast<unsigned char>(*q);
        const Step step = Lex(c, fed + static_cast<std::uint64_t>(o - run));
        if (step == Step::kDrop)
            continue;
        if (step == Step::kRepeat) {
            // libvterm repeats the last character it drew for as many columns
            // as asked, and forever when that one has no width; the
            // repetition is made here, and libvterm given a final byte it
            // does nothing with.
            *o++ = '~';
            Give(run, static_cast<std::size_t>(o - run));
            o = run;
            Repeat();
            continue;
        }
        if (step != Step::kNone && step != Step::kRepaint && step != Step::kDcs && step != Step::kEnd) {
            Give(run, static_cast<std::size_t>(o - run));
            o = run;
            Before(step, c);
        }
        if (lex.release) {
            lex.release = false;
            *o++ = ESC;
        }
        // A device control string changes nothing on libvterm's screen, but
        // its answer to one it does not know passes sprintf a wrong
        // argument; as an operating system command the string is read and
        // ended the same way, and left alone.
        *o++ = step == Step::kDcs ? ']' : step == Step::kEnd ? '\\' : static_cast<char>(c);
        if (step == Step::kRepaint)
            repaint = true;
        if (step == Step::kRestore || (step == Step::kAltMode && c == 'l')) {
            // The cursor is restored: where it was saved may lie off a
            // screen made smaller since.
            Give(run, static_cast<std::size_t>(o - run));
            o = run;
            Inside();
        }
    }
    const std::size_t m = static_cast<std::size_t>(o - run), h = Trailing(run, m, kHeld);
    Give(run, h);
    heldLen = m - h;
    std::memcpy(held, run + h, heldLen);
}

// The last character of text that went to the terminal: the last byte of
// [p, end) that starts a character, with those that continue it; a byte
// that continues a character only adds to the one remembered.
void ScreenText::Remember(const char* p, const char* end)
{
    const char* c = end;
    while (c > p && (static_cast<unsigned char>(c[-1]) & 0xC0) == 0x80)
        --c;
    if (c > p && static_cast<unsigned char>(c[-1]) >= 0x20 && c[-1] != DEL) {
        --c;
        lastLen = 0;
    } else if (c > p) {
        lastLen = 0;  // a control byte ends the text: nothing is repeated after it
        return;
    }
    for (; c < end && lastLen < sizeof lastChar; ++c)
        lastChar[lastLen++] = *c;
}

// The repetition of the last character: as many times as the sequence asks,
// up to the end of the row, as tmux does, and only right after text.
void ScreenText::Repeat()
{
    if (!lastLen)
        return;
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt), &pos);
    long times = std::min(std::max(lex.first, 1L), static_cast<long>(size.cols - pos.col));
    char copies[256];
    while (times > 0) {
        std::size_t n = 0;
        for (; times > 0 && n + lastLen <= sizeof copies; --times) {
            std::memcpy(copies + n, lastChar, lastLen);
            n += lastLen;
        }
        Give(copies, n);
    }
}

// A printable ASCII byte in the character set that stands for ASCII, or
// for the one character after a single shift: the DEC line drawing set
// draws boxes and a few signs, the British set has a pound sign for '#'.
char* ScreenText::Map(unsigned char c, char* o)
{
    static constexpr std::uint32_t kDecGraphics[] = {
        0x25C6, 0x2592, 0x2409, 0x240C, 0x240D, 0x240A, 0x00B0, 0x00B1, 0x2424, 0x240B, 0x2518,
        0x2510, 0x250C, 0x2514, 0x253C, 0x23BA, 0x23BB, 0x2500, 0x23BC, 0x23BD, 0x251C, 0x2524,
        0x2534, 0x252C, 0x2502, 0x2264, 0x2265, 0x03C0, 0x2260, 0x00A3, 0x00B7,
    };
    const char set = single >= 0 ? gset[single] : gset[gl];
    single = -1;
    std::uint32_t u = c;
    if (set == '0' && c >= 0x60 && c <= 0x7E)
        u = kDecGraphics[c - 0x60];
    else if (set == 'A' && c == '#')
        u = 0xA3;
    return Utf8(u, o);
}

// libvterm leaves the cursor off the screen after some resizes (above the
// top row when rows below it scrolled up, or where a cursor saved before
// was put back), and then writes outside the screen's rows; the cursor is
// moved to the nearest cell of the screen.
void ScreenText::Inside()
{
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt), &pos);
    if (pos.row >= 0 && pos.row < size.rows && pos.col >= 0 && pos.col < size.cols)
        return;
    char to[32];
    const int n = std::snprintf(to, sizeof to, "\x1b[%d;%dH", std::clamp(pos.row, 0, size.rows - 1) + 1,
                                std::clamp(pos.col, 0, size.cols - 1) + 1);
    Give(to, static_cast<std::size_t>(n));
}

void ScreenText::Give(const char* p, std::size_t n)
{
    if (!n)
        return;
    if (hooks.watch)
        hooks.watch->Fed(p, n);
    now = fed + n;
    vterm_input_write(vt, p, n);
    fed += n;
}

// One byte of the host stream, in the states of the terminal's parser: a
// control byte inside a sequence is carried out and the sequence goes on;
// CAN and SUB cancel it; ESC starts another. The character sets are the
// screen mode's own, and their controls never reach libvterm, whose sets
// thus stay UTF-8: it reads a run of text that starts with ASCII with the
// set that stands for ASCII and one that does not as UTF-8, so the text
// would depend on where runs start. An ESC is held until the byte after
// it shows whether it starts one of them.
ScreenText::Step ScreenText::Lex(unsigned char c, std::uint64_t at)
{
    Lexer& x = lex;
    if (c == kShiftOut || c == kShiftIn) {
        gl = c == kShiftOut ? 1 : 0;
        return Step::kDrop;
    }
    if (c == 0x18 || c == CtrlZ) {
        x.state = Lexer::kGround;
        x.escHeld = false;
        return Step::kNone;
    }
    if (c == static_cast<unsigned char>(ESC)) {
        // Held only between sequences: inside one, the terminal must see
        // the ESC that cancels it.
        const bool between = x.state == Lexer::kGround || x.escHeld;
        x.intermed = false;
        x.ours = false;
        if (x.state == Lexer::kString) {
            x.state = Lexer::kEscInString;
            return Step::kNone;
        }
        x.state = Lexer::kEsc;
        x.start = at;
        x.escHeld = between;
        return between ? Step::kDrop : Step::kNone;
    }
    if (c == 0x07 && x.state == Lexer::kString) {
        x.state = Lexer::kGround;
        return Step::kNone;
    }
    if (c < 0x20 || c == static_cast<unsigned char>(DEL)) {
        if (c && c != static_cast<unsigned char>(DEL))
            lastLen = 0;
        return Step::kNone;
    }
    switch (x.state) {
    case Lexer::kEscInString:
        if (c == '\\') {
            x.state = Lexer::kGround;
            return Step::kNone;
        }
        x.state = Lexer::kEsc;
        [[fallthrough]];
    case Lexer::kEsc:
        return Escape(c);
    case Lexer::kCsiLeader:
        if (c >= 0x3C && c <= 0x3F) {
            if (!x.leaders++)
                x.leader = static_cast<char>(c);
            return Step::kNone;
        }
        x.state = Lexer::kCsiArgs;
        [[fallthrough]];
    case Lexer::kCsiArgs:
        if (c >= '0' && c <= '9') {
            if (x.cut)
                return Step::kDrop;
            if (x.arg < 100000)
                x.arg = std::max(x.arg, 0L) * 10 + (c - '0');
            return Step::kNone;
        }
        if (c == ':' || c == ';') {
            if (x.cut || x.args == kMaxArgs - 1) {
                x.cut = true;
                return Step::kDrop;
            }
            EndArg();
            return Step::kNone;
        }
        if (!x.cut)
            EndArg();
        x.state = Lexer::kCsiIntermed;
        x.intermed = false;
        [[fallthrough]];
    case Lexer::kCsiIntermed:
        if (c >= 0x20 && c <= 0x2F) {
            if (!x.intermed)
                x.inter = static_cast<char>(c);
            x.intermed = true;
            return Step::kNone;
        }
        x.state = Lexer::kGround;
        if (c >= 0x40 && c <= 0x7E && !x.intermed && x.leaders == 0 && c == 'b')
            return Step::kRepeat;
        lastLen = 0;
        return c >= 0x40 && c <= 0x7E ? Final(c) : Step::kNone;
    case Lexer::kString:
    case Lexer::kGround:
        break;
    }
    return Step::kNone;
}

// A byte after ESC. A character set named for G0 to G3 (ESC ( ) * + and
// the set), a shift of G2 or G3 into use (ESC n, ESC o) and a single shift
// (ESC N, ESC O) are the screen mode's and are left out; when their ESC has
// gone to the terminal already (it stood in a string), the terminal is
// given a backslash for the byte after it, which makes the two a string
// terminator and changes nothing. The ESC of anything else goes to the
// terminal before the byte.
ScreenText::Step ScreenText::Escape(unsigned char c)
{
    Lexer& x = lex;
    if (x.ours) {
        if (c >= 0x20 && c <= 0x2F) {
            x.intermed = true;
            x.scs = -1;  // a set of more than one intermediate byte, which libvterm does not know
        } else if (c >= 0x30 && c < 0x7F) {
            x.state = Lexer::kGround;
            if (x.scs >= 0 && (c == '0' || c == 'A' || c == 'B'))
                gset[x.scs] = static_cast<char>(c);
        }
        return Step::kDrop;
    }
    if (!x.intermed) {
        const Step step = x.escHeld ? Step::kDrop : Step::kEnd;
        if (c >= '(' && c <= '+') {
            x.escHeld = false;
            x.ours = true;
            x.scs = c - '(';
            return step;
        }
        if (c == 'n' || c == 'o' || c == 'N' || c == 'O') {
            x.escHeld = false;
            x.state = Lexer::kGround;
            if (c == 'n' || c == 'o')
                gl = c == 'n' ? 2 : 3;
            else
                single = c == 'N' ? 2 : 3;
            return step;
        }
    }
    x.release = x.escHeld;
    x.escHeld = false;
    if (c == 'P' || c == ']') {
        x.state = Lexer::kString;
        return c == 'P' ? Step::kDcs : Step::kNone;
    }
    if (c == '[') {
        x.state = Lexer::kCsiLeader;
        x.leaders = 0;
        x.leader = 0;
        x.arg = x.first = -1;
        x.args = 0;
        x.altMode = false;
        x.saveMode = false;
        x.cut = false;
    } else if (c >= 0x20 && c <= 0x2F) {
        if (!x.intermed)
            x.inter = static_cast<char>(c);
        x.intermed = true;
    } else if (!x.intermed && c >= 0x40 && c < 0x60) {
        x.state = Lexer::kGround;  // a C1 control
        lastLen = 0;
        return c == 'M' ? Step::kRepaint : Step::kNone;
    } else if (c >= 0x30 && c < 0x7F) {
        x.state = Lexer::kGround;
        lastLen = 0;
        if (!x.intermed && c == '8')
            return Step::kRestore;
        return !x.intermed && c == 'c' ? Step::kReset : Step::kNone;
    }
    return Step::kNone;
}

void ScreenText::EndArg()
{
    if (!lex.args++)
        lex.first = lex.arg;
    if (lex.arg == 1047 || lex.arg == 1049)
        lex.altMode = true;
    if (lex.arg == 1048)
        lex.saveMode = true;
    lex.arg = -1;
}

// The last byte of a control sequence: the cursor-addressed repaints (the
// cursor's position or line, cursor up or to a line above, lines inserted
// or deleted, the scroll region, an erase of the display), and the ones
// that may wipe the screen, which are looked at before the terminal has
// them.
ScreenText::Step ScreenText::Final(unsigned char c)
{
    if (lex.intermed) {
        if (lex.leaders == 0 && lex.inter == '!' && c == 'p')
            ResetSets();  // a soft reset
        return Step::kNone;
    }
    if (lex.leaders == 0 && c == 'r')
        regionTop = std::max(regionTop, lex.first - 1);
    if (lex.leaders == 0 && c == 's')
        marginLeft = std::max(marginLeft, lex.first - 1);
    if (lex.leaders == 0) {
        switch (c) {
        case 'H':
        case 'f':
        case 'd':
        case 'A':
        case 'F':
        case 'L':
        case 'M':
        case 'r':
            return Step::kRepaint;
        case 'J':
            return Step::kErase;
        default:
            return Step::kNone;
        }
    }
    if (lex.leaders == 1 && lex.leader == '?') {
        if (c == 'J')
            return Step::kErase;
        if ((c == 'h' || c == 'l') && lex.altMode)
            return Step::kAltMode;
        if (c == 'l' && lex.saveMode)
            return Step::kRestore;
    }
    return Step::kNone;
}

// Just before the terminal has the last byte of a sequence that may wipe
// the screen. An erase of the display wipes it when it reaches every cell
// (ED 2, ED 0 from the top left corner, ED 1 from the bottom right one); it
// is a repaint either way, one that the next key reads after a wipe too
// (a pager draws its first page so); ED 3 and up change nothing on the
// screen.
// Leaving the alternate screen wipes it, and so does entering it again
// while it is shown; entering it from the main screen keeps the main one
// aside, for a log that ends before it comes back.
void ScreenText::Before(Step step, unsigned char final)
{
    bool wipes = false;
    if (step == Step::kErase) {
        VTermPos pos;
        vterm_state_get_cursorpos(vterm_obtain_state(vt), &pos);
        const long a = std::max(lex.first, 0L);
        wipes = a == 2 || (a == 0 && pos.row == 0 && pos.col == 0) ||
                (a == 1 && pos.row == size.rows - 1 && pos.col == size.cols - 1);
    } else if (step == Step::kAltMode) {
        wipes = alt;
        if (final == 'l')
            parked = false;
        else if (!alt) {
            Snap(main, lex.start);
            parked = true;
        }
    } else if (step == Step::kReset) {
        wipes = true;
        ResetSets();
    }
    if (wipes) {
        Take(lex.start);
        shown = false;
    }
    if (step == Step::kErase && lex.first <= 2)
        repaint = true;
}

void ScreenText::ResetSets()
{
    for (char& g : gset)
        g = 'B';
    gl = 0;
    single = -1;
}

// Where the screen stands now: before the sequence the host is in the
// middle of, whose bytes so far have not changed it.
std::uint64_t ScreenText::Now() const { return lex.state == Lexer::kGround ? fed : lex.start; }

// The screen

// A row's characters, the terminal's own reading of its cells: a blank
// cell before a character is a space, the blank ones at the end are
// nothing, the cell behind a wide character is nothing.
void ScreenText::ReadRow(int row)
{
    const std::size_t most = static_cast<std::size_t>(size.cols) * VTERM_MAX_CHARS_PER_CELL;
    Room(chars, most * sizeof(std::uint32_t));
    auto* cp = reinterpret_cast<std::uint32_t*>(chars.p);
    std::size_t n = vterm_screen_get_chars(screen, cp, most, VTermRect{row, row + 1, 0, size.cols});
    while (n && cp[n - 1] == ' ')
        --n;
    Bytes& b = rowText[row];
    b.n = 0;
    Room(b, 4 * n);
    char* o = b.p;
    for (std::size_t i = 0; i < n; ++i)
        o = Utf8(cp[i], o);
    b.n = static_cast<std::size_t>(o - b.p);
}

// The rows' texts for the terminal's size, all to be read.
void ScreenText::Mirror()
{
    for (int row = 0; row < mirrored; ++row)
        Free(rowText[row]);
    std::free(rowText);
    rowText = nullptr;
    mirrored = 0;
    rowText = static_cast<Bytes*>(Get(sizeof(Bytes) * static_cast<std::size_t>(size.rows)));
    for (int row = 0; row < size.rows; ++row)
        new (rowText + row) Bytes;
    dirty.n = 0;
    Room(dirty, static_cast<std::size_t>(size.rows));
    std::memset(dirty.p, 1, static_cast<std::size_t>(size.rows));
    mirrored = size.rows;
}

void ScreenText::Snap(Shot& into, std::uint64_t at)
{
    vterm_screen_flush_damage(screen);
    changed = false;
    into.text.n = 0;
    into.ofAlt = alt;
    std::size_t keep = 0;
    for (int row = 0; row < size.rows; ++row) {
        if (dirty.p[row]) {
            ReadRow(row);
            dirty.p[row] = 0;
        }
        const Bytes& b = rowText[row];
        Room(into.text, b.n + 2);
        if (b.n)
            std::memcpy(into.text.p + into.text.n, b.p, b.n);
        into.text.n += b.n;
        into.text.p[into.text.n++] = CR;
        into.text.p[into.text.n++] = LF;
        if (b.n)
            keep = into.text.n;
    }
    into.text.n = keep;
    if (hooks.watch)
        hooks.watch->Taken(at, {into.text.p, into.text.n});
}

// A screen whose cells have not changed since the last one read holds
// nothing new: after a resize, say, it is only a cut-down copy of the one
// read before it.
void ScreenText::Take(std::uint64_t at)
{
    repaint = false;
    vterm_screen_flush_damage(screen);
    if (!changed)
        return;
    Snap(fresh, at);
    Hold(fresh);
}

// A screen waits, in case the next one only extends it; a blank one is
// never written.
void ScreenText::Hold(Shot& s)
{
    if (!s.text.n)
        return;
    if (last.pending && !Extends(last.text, s.text))
        Commit();
    std::swap(last, s);
    last.pending = true;
    shown = true;
    next = 0;
}

// True when screen b only adds to screen a: b has every row of a, and each
// character of a that is not a space stands in the same row of b, with as
// many characters before it. Characters are counted, not cells, so a wide
// one may shift what follows it; what a showed is in b all the same.
bool ScreenText::Extends(const Bytes& a, const Bytes& b)
{
    const char *p = a.p, *pe = a.p + a.n, *q = b.p, *qe = b.p + b.n;
    while (p < pe) {
        if (q >= qe)
            return false;
        const std::size_t n = RowLength(p, pe), m = RowLength(q, qe);
        if (n > m || std::memcmp(p, q, n) != 0) {
            // Not the same text at the start: walked a character at a time.
            const char* d = q;
            for (const char* c = p; c < p + n;) {
                const char* c2 = NextChar(c);
                if (d >= q + m) {
                    if (*c != ' ')
                        return false;
                } else {
                    const char* d2 = NextChar(d);
                    if (*c != ' ' && (c2 - c != d2 - d || std::memcmp(c, d, static_cast<std::size_t>(c2 - c)) != 0))
                        return false;
                    d = d2;
                }
                c = c2;
            }
        }
        p += n + 2;
        q += m + 2;
    }
    return true;
}

void ScreenText::Commit()
{
    Add(text, kFfLine, 3);
    Add(text, last.text.p, last.text.n);
    last.pending = false;
    if (text.n >= kSoon)
        Out();
}

// A line scrolls off the top of the main screen. The screen waiting before
// it is written first. The line is left out when it is the one the last
// screen read showed in its place: the k-th line to scroll off after a
// screen stood in its k-th row.
void ScreenText::PushLine(int cols, const void* cells)
{
    if (last.pending)
        Commit();
    const std::size_t from = text.n;
    ScreenGlue::AddRow(*this, text, cols, static_cast<const VTermScreenCell*>(cells));
    const std::string_view line(text.p + from, text.n - from);
    bool again = false;
    if (shown && next < last.text.n) {
        const std::size_t n = RowLength(last.text.p + next, last.text.p + last.text.n);
        again = line == std::string_view(last.text.p + next, n);
        next += n + 2;
    }
    if (hooks.watch)
        hooks.watch->Scrolled(now, line, !again);
    if (again) {
        text.n = from;
        return;
    }
    Add(text, kCrLf, 2);
    if (text.n >= kSoon)
        Out();
}

// A window size from the log, unless the size was given. The screen is read
// first when the new size would cut off what it shows: columns on the
// right, or rows at the bottom of the alternate screen (the main screen's
// rows go up into the lines scrolled off).
void ScreenText::Resize(int cols, int rows)
{
    if (fixed)
        return;
    const ScreenSize want = {cols ? std::clamp(cols, kMinScreen, kMaxScreen) : size.cols,
                             rows ? std::clamp(rows, kMinScreen, kMaxScreen) : size.rows};
    if (want.cols == size.cols && want.rows == size.rows)
        return;
    if (!vt) {
        size = want;
        return;
    }
    if (Loses(want.cols, want.rows))
        Take(Now());
    if (regionTop >= want.rows || marginLeft >= want.cols) {
        // libvterm keeps a scroll region's top row and left margin through a
        // resize that leaves them off the screen, and then scrolls a region
        // of negative size; the region is reset first, the cursor put back.
        VTermPos pos;
        vterm_state_get_cursorpos(vterm_obtain_state(vt), &pos);
        char reset[48];
        const int n = std::snprintf(reset, sizeof reset, "\x1b[r\x1b[s\x1b[%d;%dH", pos.row + 1, pos.col + 1);
        Give(reset, static_cast<std::size_t>(n));
        regionTop = marginLeft = 0;
    }
    // The lines a smaller screen pushes up are moved at the old width.
    now = Now();
    vterm_set_size(vt, want.rows, want.cols);
    size = want;
    Mirror();
    Inside();
    if (hooks.watch)
        hooks.watch->Sized(now, size);
}

bool ScreenText::Loses(int cols, int rows) const
{
    for (int row = 0; row < size.rows; ++row) {
        if (cols < size.cols && !vterm_screen_is_eol(screen, VTermPos{row, cols}))
            return true;
        if (alt && row >= rows && !vterm_screen_is_eol(screen, VTermPos{row, 0}))
            return true;
    }
    return false;
}

void ScreenText::Out()
{
    WriteText(out, text.p, text.n);
    text.n = 0;
}

}  // namespace quorvane
