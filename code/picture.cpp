// The rows as last read, moved as the terminal moves them.
#include "picture.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace quorvane {

void Picture::Free()
{
    // The texts were built in raw memory by placement new, so each needs its destructor run by
    // hand before the block goes.
    for (int k = 0; k < n; ++k)
        texts[k].~Bytes();
    std::free(texts);
    std::free(order);
    std::free(stale);
    std::free(fresh);
    std::free(unwritten);
    texts = nullptr;
    order = nullptr;
    stale = fresh = unwritten = nullptr;
}

// The new arrays are filled while the old ones still stand, since kept texts are swapped out of
// them; n is still the old count until the end. With up = 4, new row 0 takes old row 4.
void Picture::Size(int rows, int up)
{
    const std::size_t count = static_cast<std::size_t>(rows);
    auto* t = static_cast<Bytes*>(m.Get(sizeof(Bytes) * count));
    auto* o = static_cast<int*>(m.Get(sizeof(int) * count));
    auto* s = static_cast<unsigned char*>(m.Get(count));
    auto* f = static_cast<unsigned char*>(m.Get(count));
    auto* u = static_cast<unsigned char*>(m.Get(count));
    for (int r = 0; r < rows; ++r) {
        new (t + r) Bytes(m);
        o[r] = r;
        // Even a kept row is read again; its flags change only if the text then differs.
        s[r] = 1;
        f[r] = u[r] = 1;
        if (r + up < n) {
            t[r].Swap(texts[order[r + up]]);
            f[r] = fresh[r + up];
            u[r] = unwritten[r + up];
        }
    }
    Free();
    texts = t;
    order = o;
    stale = s;
    fresh = f;
    unwritten = u;
    n = rows;
}

void Picture::Changed(Rows rows)
{
    const int end = std::min(rows.bottom, n);
    for (int r = std::max(rows.top, 0); r < end; ++r)
        stale[r] = 1;
}

// The rows between both moves turn round, so that those moved land where
// they went; the others land where the terminal erases next.
void Picture::Moved(Rows to, Rows from)
{
    const int top = std::max(std::min(to.top, from.top), 0);
    const int bottom = std::min(std::max(to.bottom, from.bottom), n);
    const int span = bottom - top;
    if (span <= 0)
        return;
    // The left turn, brought into 0 to span - 1. Over 24 rows, a move up by one gives 1, and one
    // down by one gives -1, so 23.
    const int by = ((from.top - to.top) % span + span) % span;
    // Only the indices turn; the texts stay put.
    std::rotate(order + top, order + top + by, order + bottom);
    std::rotate(stale + top, stale + top + by, stale + bottom);
    std::rotate(fresh + top, fresh + top + by, fresh + bottom);
    std::rotate(unwritten + top, unwritten + top + by, unwritten + bottom);
}

void Picture::Read(Terminal& t)
{
    for (int r = 0; r < n; ++r) {
        if (!stale[r])
            continue;
        scratch.Clear();
        t.RowText(r, scratch);
        Bytes& text = texts[order[r]];
        // A row redrawn with the same text keeps its flags.
        if (scratch.View() != text.View()) {
            fresh[r] = unwritten[r] = 1;
            text.Swap(scratch);
        }
        stale[r] = 0;
    }
}

bool Picture::Fresh(int row, std::string_view line) const
{
    if (row < 0 || row >= n)
        return true;
    return fresh[row] || line != Row(row);
}

bool Picture::ShowsMore() const
{
    for (int r = 0; r < n; ++r)
        if (fresh[r] && !Row(r).empty())
            return true;
    return false;
}

void Picture::Forget()
{
    std::memset(fresh, 1, static_cast<std::size_t>(n));
    std::memset(unwritten, 1, static_cast<std::size_t>(n));
}

// Shown() clears fresh alone while Read() and Forget() set both, so a fresh row is always
// unwritten too, and Unshown() loses no change read since.
void Picture::Written() { std::memcpy(unwritten, fresh, static_cast<std::size_t>(n)); }

void Picture::Unshown() { std::memcpy(fresh, unwritten, static_cast<std::size_t>(n)); }

void Picture::Shown()
{
    // With text in rows 0 to 4 only, last is 5 and the blank rows below keep their flags.
    int last = n;
    while (last > 0 && Row(last - 1).empty())
        --last;
    std::memset(fresh, 0, static_cast<std::size_t>(last));
}

}  // namespace quorvane
