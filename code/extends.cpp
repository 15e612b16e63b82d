// Whether a screen only adds to the one taken before it, so that the one
// before is left out: the same characters in their places, or one row that
// gained the characters typed at the cursor.
#include <cstring>
#include <string_view>

#include "moments.h"
#include "rules.h"

namespace quorvane {

namespace {

// The row that starts at p, without its CR LF, and the place after it.
std::string_view RowAt(const char*& p, const char* end)
{
    const char* e = static_cast<const char*>(std::memchr(p, CR, static_cast<std::size_t>(end - p)));
    if (!e)
        e = end;
    const std::string_view row(p, static_cast<std::size_t>(e - p));
    p = e + 2 > end ? end : e + 2;
    return row;
}

// Past the UTF-8 character that starts at p.
const char* NextChar(const char* p, const char* end)
{
    for (++p; p < end && (static_cast<unsigned char>(*p) & 0xC0) == 0x80; ++p) {
    }
    return p;
}

// True when each character of a that is not a space stands in b with as
// many characters before it.
bool AddsTo(std::string_view a, std::string_view b)
{
    if (b.substr(0, a.size()) == a)
        return true;
    const char *c = a.data(), *ce = c + a.size(), *d = b.data(), *de = d + b.size();
    while (c < ce) {
        const char* c2 = NextChar(c, ce);
        const char* d2 = d < de ? NextChar(d, de) : de;
        if (*c != ' ' && (c2 - c != d2 - d || std::memcmp(c, d, static_cast<std::size_t>(c2 - c)) != 0))
            return false;
        c = c2;
        d = d2;
    }
    return true;
}

// True when b is a with characters inserted that end just before column
// col, characters counted as columns.
bool Inserted(std::string_view a, std::string_view b, int col)
{
    const char *d = b.data(), *de = d + b.size();
    for (int k = 0; k < col && d < de; ++k)
        d = NextChar(d, de);
    const std::string_view head = b.substr(0, static_cast<std::size_t>(d - b.data())), tail = b.substr(head.size());
    if (a.size() < tail.size() || a.substr(a.size() - tail.size()) != tail)
        return false;
    const std::string_view kept = a.substr(0, a.size() - tail.size());
    return head.size() > kept.size() && head.substr(0, kept.size()) == kept;
}

}  // namespace

bool Extends(std::string_view a, std::string_view b, int row, int col)
{
    const char *p = a.data(), *pe = p + a.size(), *q = b.data(), *qe = q + b.size();
    bool typed = false;
    for (int r = 0; p < pe; ++r) {
        const std::string_view ra = RowAt(p, pe), rb = RowAt(q, qe);
        if (AddsTo(ra, rb))
            continue;
        if (r != row || typed || !Inserted(ra, rb, col))
            return false;
        typed = true;
    }
    return true;
}

}  // namespace quorvane
