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

// What stands in the cell behind a wide character.
constexpr std::uint32_t kWideRest = 0xFFFFFFFF;

// Repeat the last character (REP).
constexpr unsigned char kRepeat = 'b';

// Appends the text of a row of cells to out, as the person saw it: each
// cell's characters, an erased cell as a space but none at the row's end,
// nothing for the cell behind a wide character.
void TextOf(const VTermScreenCell* cells, int n, Bytes& out);

}  // namespace

long Token::Arg(int k, long fallback) const
{
    if (k >= argc || CSI_ARG_IS_MISSING(args[k]))
        return fallback;
    return CSI_ARG(args[k]);
}

namespace {

void TextOf(const VTermScreenCell* cells, int n, Bytes& out)
{
    std::size_t spaces = 0;
    for (const VTermScreenCell* c = cells; c < cells + n; ++c) {
        if (c->chars[0] == kWideRest)
            continue;
        if (c->chars[0] == 0 || (c->chars[0] == ' ' && c->chars[1] == 0)) {
            ++spaces;
            continue;
        }
        char* o = out.Room(spaces + std::size_t(kUtf8Max) * VTERM_MAX_CHARS_PER_CELL);
        std::memset(o, ' ', spaces);
        o += spaces;
        spaces = 0;
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c->chars[i]; ++i)
            o = Utf8(c->chars[i], o);
        out.EndAt(o);
    }
}

}  // namespace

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
        t.afterText = token.kind == Token::kText;
        return done;
    }

    static int Text(const char* bytes, std::size_t len, void* self)
    {
        Terminal& t = Of(self);
        Token token;
        token.at = t.piece.same ? t.piece.at + static_cast<std::uint64_t>(bytes - t.piece.p) : t.piece.at;
        return Around(t, token, [&] { return P(t).text(bytes, len, t.parserData); });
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
    // REP repeats only the character right before it, as ECMA-48 has it:
    // after anything else it is not handed on.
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
        if (token.code == kRepeat && token.Plain() && !t.afterText) {
            t.afterText = false;
            return 1;
        }
        return Around(t, token,
                      [&] { return P(t).csi(leader, args, argc, intermed, command, t.parserData); });
    }
    // The strings (an operating system command, a device control string,
    // and the others) change nothing on the screen; they end what a REP
    // may repeat.
    static int Osc(int command, VTermStringFragment frag, void* self)
    {
        Terminal& t = Of(self);
        t.afterText = false;
        return P(t).osc(command, frag, t.parserData);
    }
    static int Dcs(const char* command, std::size_t len, VTermStringFragment frag, void* self)
    {
        Terminal& t = Of(self);
        t.afterText = false;
        return P(t).dcs(command, len, frag, t.parserData);
    }
    static int Apc(VTermStringFragment frag, void* self)
    {
        Terminal& t = Of(self);
        t.afterText = false;
        return P(t).apc(frag, t.parserData);
    }
    static int Pm(VTermStringFragment frag, void* self)
    {
        Terminal& t = Of(self);
        t.afterText = false;
        return P(t).pm(frag, t.parserData);
    }
    static int Sos(VTermStringFragment frag, void* self)
    {
        Terminal& t = Of(self);
        t.afterText = false;
        return P(t).sos(frag, t.parserData);
    }
    static int ParserResize(int rows, int cols, void* self)
    {
        Terminal& t = Of(self);
        return P(t).resize(rows, cols, t.parserData);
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
    // The changes held back are told first, so that the watch knows whether
    // the line changed since it was last written.
    static int PushLine(int cols, const VTermScreenCell* cells, void* self)
    {
        Terminal& t = Of(self);
        t.Flush();
        t.line.Clear();
        TextOf(cells, cols, t.line);
        t.watch.Pushed(t.line.View());
        return 1;
    }
    static void* Memory(std::size_t n, void* self) { return static_cast<quorvane::Memory*>(self)->Get(n); }
    static void Free(void* p, void*) { std::free(p); }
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
    vterm_screen_set_callbacks(screen, &kScreen, this);
    // The changed cells of a row are gathered, and told row by row.
    vterm_screen_set_damage_merge(screen, VTERM_DAMAGE_ROW);
    parser = vterm_parser_get_callbacks(vt);
    parserData = vterm_parser_get_cbdata(vt);
    vterm_parser_set_callbacks(vt, &kParser, this);
    cells = memory.Get(sizeof(VTermScreenCell) * static_cast<std::size_t>(size.cols));
    vterm_screen_reset(screen, 1);
}

Terminal::~Terminal()
{
    vterm_free(vt);
    std::free(cells);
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

void Terminal::Resize(ScreenSize to)
{
    Flush();
    std::free(cells);
    cells = nullptr;
    cells = memory.Get(sizeof(VTermScreenCell) * static_cast<std::size_t>(to.cols));
    size = to;
    vterm_set_size(vt, to.rows, to.cols);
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

void Terminal::RowText(int row, Bytes& out)
{
    auto* row_cells = static_cast<VTermScreenCell*>(cells);
    for (int col = 0; col < size.cols; ++col)
        vterm_screen_get_cell(screen, VTermPos{row, col}, &row_cells[col]);
    TextOf(row_cells, size.cols, out);
}

void Terminal::Flush() { vterm_screen_flush_damage(screen); }

}  // namespace quorvane
