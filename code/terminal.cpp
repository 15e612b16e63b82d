// The terminal: libvterm's parser, state and screen, with the tokens told
// to the watch on their way from the parser to the state, and the screen's
// changes on their way out.
#include "terminal.h"

#include <vterm.h>

#include <cstring>

#include "rules.h"
#include "utf8.h"

namespace quorvane {

namespace {

// Repeat the last character (REP).
constexpr unsigned char kRepeat = 'b';

}  // namespace

long Token::Arg(int k, long fallback) const
{
    if (k >= argc || CSI_ARG_IS_MISSING(args[k]))
        return fallback;
    return CSI_ARG(args[k]);
}


// The functions libvterm calls: the parser's, which tell each token to the
// watch around handing it to the state, and the screen's.
struct TerminalGlue {
    static Terminal& Of(void* self) { return *static_cast<Terminal*>(self); }
    static const VTermParserCallbacks& P(const Terminal& t) { return *static_cast<const VTermParserCallbacks*>(t.parser); }

    // A token told before and after the state has it; the state's answer
    // goes back to the parser.
    template <class Hand>
    static int Around(Terminal& t, const Token& token, Hand&& hand)
    {
        t.watch.Before(token);
        const int done = hand();
        t.watch.After(token);
        return done;
    }

    // The place just after the bytes a run of text took, which a REP must
    // stand at to repeat its last character.
    static int Text(const char* bytes, std::size_t len, void* self)
    {
        Terminal& t = Of(self);
        Token token;
        const auto into = static_cast<std::uint64_t>(bytes - t.piece.p);
        token.at = t.piece.same ? t.piece.at + into : t.piece.at;
        const int done = Around(t, token, [&] { return P(t).text(bytes, len, t.parserData); });
        t.textEnd = t.piece.same ? token.at + static_cast<std::uint64_t>(done) : t.piece.at + t.piece.span;
        return done;
    }
    static int Control(unsigned char control, void* self)
    {
        Terminal& t = Of(self);
        Token token;
        token.kind = Token::kControl;
        token.code = control;
        token.at = t.Place();
        return Around(t, token, [&] { return P(t).control(control, t.parserData); });
    }
    static int Escape(const char* bytes, std::size_t len, void* self)
    {
        Terminal& t = Of(self);
        char intermed[16] = {};
        std::memcpy(intermed, bytes, len - 1 < sizeof intermed ? len - 1 : sizeof intermed - 1);
        Token token;
        token.kind = Token::kEscape;
        token.code = static_cast<unsigned char>(bytes[len - 1]);
        token.intermed = intermed;
        token.at = t.SequenceStart();
        return Around(t, token, [&] { return P(t).escape(bytes, len, t.parserData); });
    }
    // REP repeats the character right before it, as ECMA-48 has it, and so
    // only where a run of text ended: after anything else it is not handed
    // on.
    static int Sequence(const char* leader, const long args[], int argc, const char* intermed, char command,
                        void* self)
    {
        Terminal& t = Of(self);
        Token token;
        token.kind = Token::kSequence;
        token.code = static_cast<unsigned char>(command);
        token.leader = leader ? leader : "";
        token.intermed = intermed ? intermed : "";
        token.args = args;
        token.argc = argc;
        token.at = t.SequenceStart();
        if (token.code == kRepeat && token.Plain() && token.at != t.textEnd)
            return 1;
        return Around(t, token, [&] { return P(t).csi(leader, args, argc, intermed, command, t.parserData); });
    }
    // The strings (an operating system command, a device control string,
    // and the others) change nothing on the screen.
    static int Osc(int command, VTermStringFragment frag, void* self)
    {
        return P(Of(self)).osc(command, frag, Of(self).parserData);
    }
    static int Dcs(const char* command, std::size_t len, VTermStringFragment frag, void* self)
    {
        return P(Of(self)).dcs(command, len, frag, Of(self).parserData);
    }
    static int Apc(VTermStringFragment frag, void* self) { return P(Of(self)).apc(frag, Of(self).parserData); }
    static int Pm(VTermStringFragment frag, void* self) { return P(Of(self)).pm(frag, Of(self).parserData); }
    static int Sos(VTermStringFragment frag, void* self) { return P(Of(self)).sos(frag, Of(self).parserData); }
    static int ParserResize(int rows, int cols, void* self)
    {
        return P(Of(self)).resize(rows, cols, Of(self).parserData);
    }

    static int Damage(VTermRect rect, void* self)
    {
        Of(self).watch.Changed({rect.start_row, rect.end_row});
        return 1;
    }
    // The move is told and not shown as changed cells: the watch keeps track
    // of where rows went.
    static int MoveRect(VTermRect dest, VTermRect src, void* self)
    {
        Terminal& t = Of(self);
        const bool whole = dest.start_col == 0 && dest.end_col == t.size.cols;
        t.pushed = 0;
        t.watch.Moved({dest.start_row, dest.end_row}, {src.start_row, src.end_row}, whole);
        return 1;
    }
    static int Prop(VTermProp prop, VTermValue* val, void* self)
    {
        Terminal& t = Of(self);
        if (prop == VTERM_PROP_ALTSCREEN) {
            t.alt = val->boolean != 0;
            t.watch.Shown(t.alt);
        }
        return 1;
    }
    // The lines go off the top a row at a time from the top row on, each
    // read where it still stands. The changes held back are told first, so
    // that the watch knows whether the row changed since it was written.
    static int PushLine(int, const VTermScreenCell*, void* self)
    {
        Terminal& t = Of(self);
        t.Flush();
        const int row = t.pushed++;
        t.line.Clear();
        t.RowText(row, t.line);
        // In a scroll the rows' line marks have moved up already: the row
        // after this one is told by the mark now in this one's place. In a
        // resize they are where they were.
        const int next = t.resizing ? row + 1 : row;
        const bool wraps = next < (t.resizing ? t.resizing : t.size.rows) &&
                           vterm_state_get_lineinfo(t.state, next)->continuation;
        t.watch.Pushed(row, t.line.View(), wraps);
        return 1;
    }
    static void* Memory(std::size_t n, void* self) { return static_cast<quorvane::Memory*>(self)->Block(n); }
    static void Free(void* p, void* self) { static_cast<quorvane::Memory*>(self)->Drop(p); }
    static void Output(const char*, std::size_t, void*) {}
};

namespace {

VTermAllocatorFunctions kAllocator = {&TerminalGlue::Memory, &TerminalGlue::Free};

const VTermParserCallbacks kParser = {
    &TerminalGlue::Text, &TerminalGlue::Control, &TerminalGlue::Escape, &TerminalGlue::Sequence,
    &TerminalGlue::Osc,  &TerminalGlue::Dcs,     &TerminalGlue::Apc,    &TerminalGlue::Pm,
    &TerminalGlue::Sos,  &TerminalGlue::ParserResize,
};

const VTermScreenCallbacks kScreen = {
    &TerminalGlue::Damage,
    &TerminalGlue::MoveRect,
    nullptr,  // movecursor
    &TerminalGlue::Prop,
    nullptr,  // bell
    nullptr,  // resize
    &TerminalGlue::PushLine,
    nullptr,  // sb_popline: a line gone off the top does not come back
    nullptr,  // sb_clear
};

}  // namespace

Terminal::Terminal(ScreenSize sized, Watch& w, quorvane::Memory& m) : memory(m), watch(w), size(sized), line(m)
{
    vt = vterm_new_with_allocator(size.rows, size.cols, &kAllocator, &memory);
    vterm_set_utf8(vt, 1);
    vterm_output_set_callback(vt, &TerminalGlue::Output, nullptr);  // answers to the host's queries go nowhere
    screen = vterm_obtain_screen(vt);
    state = vterm_obtain_state(vt);
    vterm_screen_enable_altscreen(screen, 1);
    // A resize wraps the main screen's lines again, as tmux does.
    vterm_screen_enable_reflow(screen, true);
    // A pushed line is read from its row, as every row is.
    vterm_screen_enable_pushline_cells(screen, 0);
    vterm_screen_set_callbacks(screen, &kScreen, this);
    // The changed cells of a row are gathered, and told row by row.
    vterm_screen_set_damage_merge(screen, VTERM_DAMAGE_ROW);
    parser = vterm_parser_get_callbacks(vt);
    parserData = vterm_parser_get_cbdata(vt);
    vterm_parser_set_callbacks(vt, &kParser, this);
    Room(size.cols);
    vterm_screen_reset(screen, 1);
}

Terminal::~Terminal()
{
    vterm_free(vt);
    std::free(chars);
}

namespace {

// The place in the piece of the last ESC before end, or kNone.
constexpr std::size_t kNone = ~std::size_t(0);
std::size_t LastEsc(const char* p, std::size_t end)
{
    while (end > 0)
        if (p[--end] == ESC)
            return end;
    return kNone;
}

}  // namespace

void Terminal::Write(const HostChars::Piece& p)
{
    piece = p;
    vterm_input_write(vt, p.p, p.n);
    const std::size_t esc = LastEsc(p.p, p.n);
    if (esc != kNone)
        lastEsc = p.same ? p.at + esc : p.at;
}

std::uint64_t Terminal::Place() const
{
    return piece.same ? piece.at + vterm_parser_get_position(vt) : piece.at;
}

// A sequence begins at the last ESC before its end: an ESC begins one
// wherever it stands.
std::uint64_t Terminal::SequenceStart() const
{
    const std::size_t esc = LastEsc(piece.p, vterm_parser_get_position(vt));
    if (esc == kNone)
        return lastEsc;
    return piece.same ? piece.at + esc : piece.at;
}

// Room for the characters of a row of cols cells.
void Terminal::Room(int cols)
{
    const std::size_t want = static_cast<std::size_t>(cols) * VTERM_MAX_CHARS_PER_CELL;
    if (want <= room)
        return;
    std::free(chars);
    chars = nullptr;
    chars = memory.Get(sizeof(std::uint32_t) * want);
    room = want;
}

// The lines a smaller screen pushes up are read at the width they had.
void Terminal::Resize(ScreenSize to)
{
    Flush();
    Room(to.cols);
    pushed = 0;
    resizing = size.rows;
    vterm_set_size(vt, to.rows, to.cols);
    resizing = 0;
    size = to;
    pushed = 0;
}



void Terminal::Cursor(int& row, int& col) const
{
    VTermPos pos;
    vterm_state_get_cursorpos(state, &pos);
    row = pos.row;
    col = pos.col;
}

Rows Terminal::Region() const
{
    VTermRect r;
    vterm_state_get_scrollregion(state, &r);
    return {r.start_row, r.end_row};
}

bool Terminal::BlankFrom(int row, int col) const { return vterm_screen_is_eol(screen, VTermPos{row, col}) != 0; }

// A row as the person saw it: each cell's characters, an erased cell as a
// space but none at the row's end, nothing for the cell behind a wide
// character (libvterm's own reading of its cells), as UTF-8.
void Terminal::RowText(int row, Bytes& out)
{
    const int cols = size.cols;
    auto* c = static_cast<std::uint32_t*>(chars);
    std::size_t n = vterm_screen_get_chars(screen, c, room, VTermRect{row, row + 1, 0, cols});
    while (n && c[n - 1] == ' ')
        --n;
    char* o = out.Room(n * kUtf8Max);
    for (std::size_t i = 0; i < n; ++i)
        o = Utf8(c[i], o);
    out.EndAt(o);
}

void Terminal::Flush() { vterm_screen_flush_damage(screen); }

}  // namespace quorvane
