// The moments: which tokens take the screen before the terminal acts on
// them, which count as a repaint, and the screens waiting to be written.
#include "moments.h"

#include <algorithm>
#include <cstring>

#include "rules.h"

namespace quorvane {

namespace {

// What a token does that the moments look at.
enum class Does : unsigned char {
    kNothing,
    kRepaint,    // moves the cursor by address, or the rows in the region
    kErase,      // erases some or all of the display (ED, DECSED)
    kScreens,    // sets or resets private modes, the alternate screen's among them
    kReset,      // a reset to the initial state (RIS)
    kReverse,    // a reverse index (RI)
    kInsert,     // lines inserted (IL)
    kScrollDown  // the region scrolled down (SD)
};

constexpr unsigned char kReverseIndex = 0x8D;

struct Entry {
    Token::Kind kind;
    char leader;
    unsigned char code;
    Does does;
};

constexpr Entry kTable[] = {
    {Token::kControl, 0, kReverseIndex, Does::kReverse},
    {Token::kEscape, 0, 'c', Does::kReset},
    {Token::kSequence, 0, 'A', Does::kRepaint},  // cursor up
    {Token::kSequence, 0, 'F', Does::kRepaint},  // cursor to a line above
    {Token::kSequence, 0, 'H', Does::kRepaint},  // cursor position
    {Token::kSequence, 0, 'J', Does::kErase},
    {Token::kSequence, 0, 'L', Does::kInsert},
    {Token::kSequence, 0, 'M', Does::kRepaint},  // lines deleted
    {Token::kSequence, 0, 'T', Does::kScrollDown},
    {Token::kSequence, 0, 'd', Does::kRepaint},  // line position
    {Token::kSequence, 0, 'f', Does::kRepaint},  // cursor position
    {Token::kSequence, 0, 'r', Does::kRepaint},  // scroll region
    {Token::kSequence, '?', 'J', Does::kErase},
    {Token::kSequence, '?', 'h', Does::kScreens},
    {Token::kSequence, '?', 'l', Does::kScreens},
};

Does What(const Token& t)
{
    if (*t.intermed || (t.leader[0] && t.leader[1]))
        return Does::kNothing;
    for (const Entry& e : kTable)
        if (e.kind == t.kind && e.code == t.code && e.leader == t.leader[0])
            return e.does;
    return Does::kNothing;
}

// The modes that show the alternate screen (1049 saving the cursor too).
bool NamesAltScreen(const Token& t)
{
    for (int k = 0; k < t.argc; ++k) {
        const long mode = t.Arg(k, 0);
        if (mode == 1047 || mode == 1049)
            return true;
    }
    return false;
}

}  // namespace

Moments::Moments(Record& r, Memory& memory)
    : record(r), mainRows(memory), altRows(memory), last(memory), fresh(memory)
{
}

void Moments::Start(Terminal& t)
{
    term = &t;
    mainRows.Size(t.Size().rows);
    altRows.Size(t.Size().rows);
    changed = true;
}

// Reads the screen shown, unless no row changed since it was read, and
// keeps it unless it shows nothing that the last one taken of it did not:
// a blank one, or the main screen unchanged behind the alternate one.
void Moments::Capture(std::uint64_t at)
{
    repaint = armed = false;
    term->Flush();
    if (!changed)
        return;
    changed = false;
    Picture& rows = Current();
    rows.Read(*term);
    if (!rows.ShowsMore() || !Join(rows, fresh.text))
        return;
    fresh.at = at;
    fresh.size = term->Size();
    term->Cursor(fresh.row, fresh.col);
    if (last.pending && !Extends(last.text.View(), fresh.text.View(), fresh.row, fresh.col))
        Commit();
    last.text.Swap(fresh.text);
    std::swap(last.at, fresh.at);
    std::swap(last.size, fresh.size);
    std::swap(last.row, fresh.row);
    std::swap(last.col, fresh.col);
    last.pending = true;
    rows.Shown();
}

// Joins the rows as read into a screen's text, each with its CR LF, up to
// the last one that is not blank; false when all are.
bool Moments::Join(Picture& rows, Bytes& text)
{
    text.Clear();
    std::size_t keep = 0;
    for (int r = 0; r < rows.Count(); ++r) {
        text.Add(rows.Row(r));
        text.Add("\r\n", 2);
        if (!rows.Row(r).empty())
            keep = text.size();
    }
    text.EndAt(text.data() + keep);
    return keep != 0;
}

void Moments::Commit()
{
    record.Screen(last.at, last.size, last.text.View());
    // Lines go off the main screen only, so that is where it counts what
    // the last screen written showed, whichever screen that was of.
    mainRows.Written();
    last.pending = false;
}

// True when the main screen, as it stands, only adds to the one waiting.
bool Moments::ExtendedNow()
{
    mainRows.Read(*term);
    Join(mainRows, fresh.text);
    int row = 0, col = 0;
    term->Cursor(row, col);
    return Extends(last.text.View(), fresh.text.View(), row, col);
}

void Moments::Key(std::uint64_t at)
{
    now = at;
    armed = false;
    if (repaint && term)
        Capture(at);
}

void Moments::End(std::uint64_t at)
{
    now = at;
    if (!term)
        return;
    Capture(at);
    if (last.pending)
        Commit();
}

// Columns cut off on the right, or, on the alternate screen, rows at the
// bottom (the main screen's go off the top, as lines).
bool Moments::Loses(ScreenSize to)
{
    const ScreenSize size = term->Size();
    for (int r = 0; r < size.rows; ++r) {
        if (to.cols < size.cols && !term->BlankFrom(r, to.cols))
            return true;
        if (alt && r >= to.rows && !term->BlankFrom(r, 0))
            return true;
    }
    return false;
}

void Moments::Resize(std::uint64_t at, ScreenSize to)
{
    now = at;
    term->Flush();
    if (Loses(to))
        Capture(at);
    armed = true;
    resizing = true;
    pushed = 0;
    term->Resize(to);
    resizing = false;
    mainRows.Size(to.rows, pushed);
    altRows.Size(to.rows);
}

// True when the reverse scroll the token makes pushes a row off the bottom
// of the region that no screen taken showed.
bool Moments::Reverse(const Token& t)
{
    int row = 0, col = 0;
    term->Cursor(row, col);
    const Rows region = term->Region();
    if (t.kind == Token::kControl ? row != region.top : t.code == 'L' && (row < region.top || row >= region.bottom))
        return false;
    const long lost = std::min<long>(t.kind == Token::kControl ? 1 : std::max(t.Arg(0, 1), 1L), region.bottom - region.top);
    term->Flush();
    Picture& rows = Current();
    rows.Read(*term);
    for (long r = region.bottom - lost; r < region.bottom; ++r)
        if (rows.Fresh(static_cast<int>(r), rows.Row(static_cast<int>(r))) && !rows.Row(static_cast<int>(r)).empty())
            return true;
    return false;
}

void Moments::Before(const Token& t)
{
    now = t.at;
    const Does does = What(t);
    bool take = false;
    switch (does) {
    case Does::kErase: {
        // Erased to the end from the top left corner, from the start to the
        // bottom right one, or all of it.
        int row = 0, col = 0;
        term->Cursor(row, col);
        const ScreenSize size = term->Size();
        const long a = t.Arg(0, 0);
        take = a == 2 || (a == 0 && row == 0 && col == 0) || (a == 1 && row == size.rows - 1 && col == size.cols - 1);
        break;
    }
    case Does::kReset: take = true; break;
    case Does::kScreens: take = NamesAltScreen(t) && (t.code == 'h' || alt); break;
    case Does::kReverse:
    case Does::kInsert:
    case Does::kScrollDown: take = Reverse(t); break;
    case Does::kRepaint:
    case Does::kNothing: break;
    }
    if (take || (armed && does != Does::kNothing && does != Does::kScreens))
        Capture(t.at);
    // What the screen shows after a wipe is new, whatever it showed before;
    // the main screen, kept behind the alternate one, is not wiped.
    if (take && does != Does::kReverse && does != Does::kInsert && does != Does::kScrollDown &&
        (does != Does::kScreens || alt))
        Current().Forget();
}

void Moments::After(const Token& t)
{
    const Does does = What(t);
    if (does == Does::kRepaint || does == Does::kReverse || does == Does::kInsert || does == Does::kScrollDown ||
        (does == Does::kErase && t.Arg(0, 0) <= 2))
        repaint = true;
}

void Moments::Changed(Rows rows)
{
    if (resizing)
        return;
    Current().Changed(rows);
    changed = true;
}

// Rows moved up to the top of the main screen push the ones above them off
// it; any other move loses rows of the alternate screen or of a region,
// and counts as a repaint.
void Moments::Moved(Rows to, Rows from, bool whole)
{
    const bool up = !alt && to.top == 0 && from.top > 0 && whole;
    if (from.top != to.top && !up)
        repaint = true;
    if (whole)
        Current().Moved(to, from);
    else
        Current().Changed(to);
    changed = true;
}

// The screen waiting is written before the line, unless the screen as it
// stands only adds to it: it is left out then, and its lines come out as
// they go. The line is left out when the last screen written showed it in
// its row.
void Moments::Pushed(int row, std::string_view line, bool wraps)
{
    if (last.pending) {
        if (!resizing && ExtendedNow()) {
            last.pending = false;
            mainRows.Unshown();
        } else {
            Commit();
        }
    }
    if (resizing)
        pushed = row + 1;
    record.Line(now, line, mainRows.Fresh(row, line), wraps);
}

void Moments::Shown(bool a)
{
    alt = a;
    changed = true;
    if (alt)
        altRows.Forget();
}

}  // namespace quorvane
