// The host's bytes as characters: UTF-8 checked a character at a time, or
// a code page looked up a byte at a time.
#include "host.h"

#include "utf8.h"

namespace quorvane {

namespace {

// The bytes a UTF-8 character that starts with lead takes, or 0 when lead
// starts none: no overlong form, nothing past U+10FFFF.
std::size_t Length(unsigned char lead)
{
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

// True when c may stand at place k (from 1) of a character that starts with
// lead: the second byte's range depends on the first, so that there is no
// overlong form, no surrogate and nothing past U+10FFFF.
bool Continues(unsigned char lead, std::size_t k, unsigned char c)
{
    unsigned char lo = 0x80, hi = 0xBF;
    if (k == 1) {
        if (lead == 0xE0)
            lo = 0xA0;
        else if (lead == 0xED)
            hi = 0x9F;
        else if (lead == 0xF0)
            lo = 0x90;
        else if (lead == 0xF4)
            hi = 0x8F;
    }
    return c >= lo && c <= hi;
}

// How many of the n bytes at p, which start with a lead byte, a character
// takes: its length when they hold it whole, 0 when one of them cannot
// continue it, kCut when they end before it does.
constexpr std::size_t kCut = ~std::size_t(0);
std::size_t Whole(const unsigned char* p, std::size_t n)
{
    const std::size_t len = Length(p[0]);
    if (!len)
        return 0;
    for (std::size_t k = 1; k < len; ++k) {
        if (k == n)
            return kCut;
        if (!Continues(p[0], k, p[k]))
            return 0;
    }
    return len;
}

}  // namespace

void HostChars::Stray(unsigned char c, std::uint64_t place, Out& out) const
{
    std::uint32_t u = page ? page[c - 0x80] : 0;
    if (!u)
        u = cp437[c - 0x80];
    char text[kUtf8Max];
    out.Chars({text, static_cast<std::size_t>(Utf8(u, text) - text), place, false, 1});
}

// A whole UTF-8 character of n bytes at c; U+0080 to U+009F, the C1
// controls, go on as the ESC and letter that stand for them.
void HostChars::Character(const unsigned char* c, std::size_t n, std::uint64_t place, Out& out) const
{
    if (n == 2 && c[0] == 0xC2 && c[1] < 0xA0) {
        const char control[2] = {0x1B, static_cast<char>(c[1] - 0x40)};
        out.Chars({control, 2, place, false, 2});
        return;
    }
    out.Chars({reinterpret_cast<const char*>(c), n, place, false, n});
}

void HostChars::StrayHeld(Out& out)
{
    for (std::size_t k = 0; k < heldLen; ++k)
        Stray(held[k], heldAt + k, out);
    heldLen = 0;
}

void HostChars::Decode(const char* bytes, std::size_t n, Out& out)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    const std::uint64_t start = at;
    std::size_t i = 0;
    // A character carried from the bytes before is finished first.
    for (; heldLen && heldLen < Length(held[0]) && i < n; ++i) {
        if (!Continues(held[0], heldLen, p[i])) {
            StrayHeld(out);
            break;
        }
        held[heldLen++] = p[i];
    }
    if (heldLen && heldLen == Length(held[0])) {
        Character(held, heldLen, heldAt, out);
        heldLen = 0;
    }
    // Then runs of the stream's own bytes, between the ones that stand for
    // another character.
    std::size_t run = i;
    const auto flush = [&](std::size_t to) {
        if (to > run)
            out.Chars({bytes + run, to - run, start + run, true, to - run});
    };
    while (i < n && !heldLen) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        const std::size_t len = page ? 0 : Whole(p + i, n - i);
        if (len != 0 && len != kCut && !(c == 0xC2 && p[i + 1] < 0xA0)) {
            i += len;
            continue;
        }
        flush(i);
        if (len == kCut) {
            heldAt = start + i;
            for (; i < n && heldLen < sizeof held; ++i)
                held[heldLen++] = p[i];
        } else if (len) {
            Character(p + i, len, start + i, out);
            i += len;
        } else {
            Stray(c, start + i, out);
            ++i;
        }
        run = i;
    }
    flush(i);
    at = start + n;
}

void HostChars::Finish(Out& out) { StrayHeld(out); }

}  // namespace quorvane
