// The SSE2 kernel: sixteen bytes at a time, on every x86-64. Each step
// builds a mask of the bytes that need a closer look, one bit a byte, and
// the runs between them move a vector at a time. The compares are signed,
// so a byte from 0x80 up counts as below every ASCII value.
#pragma once

#include <emmintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "bits.h"
#include "common_line.h"
#include "kernel.h"

namespace quorvane {

struct Sse2 {
    static bool Usable() { return true; }  // on every processor the build is for
    static constexpr bool kShortcut = true;  // a CommonLine that takes lines
    static constexpr const char* kName = "sse2";

    using Vec = __m128i;
    static constexpr std::size_t kLanes = 16;

    static Vec Load(const char* p) { return _mm_loadu_si128(reinterpret_cast<const Vec*>(p)); }
    static Vec Load8(const char* p) { return _mm_loadl_epi64(reinterpret_cast<const Vec*>(p)); }
    static void Store(char* p, Vec x) { _mm_storeu_si128(reinterpret_cast<Vec*>(p), x); }
    static Vec Splat(char b) { return _mm_set1_epi8(b); }
    static unsigned Bits(Vec x) { return static_cast<unsigned>(_mm_movemask_epi8(x)); }
    static unsigned Equal(Vec x, char b) { return Bits(_mm_cmpeq_epi8(x, Splat(b))); }

    // 0xFF in each byte of x from lo to hi (both below 0x80), 0 in the others.
    static Vec InRange(Vec x, int lo, int hi)
    {
        const Vec shifted = _mm_add_epi8(x, Splat(static_cast<char>(0x80 - lo)));
        return _mm_cmplt_epi8(shifted, Splat(static_cast<char>(0x80 + hi - lo + 1)));
    }

    // One bit for each byte of x that is not printable.
    static unsigned NotPrintable(Vec x) { return ~Bits(InRange(x, ' ', DEL - 1)) & 0xFFFFu; }

    // The bytes at or below a space, a zero byte among them.
    static unsigned AtMostSpace(Vec x) { return Bits(_mm_cmpeq_epi8(_mm_min_epu8(x, Splat(' ')), x)); }

    // The bits of the first left lanes, left at most 16.
    static unsigned Lanes(std::size_t left) { return static_cast<unsigned>(Below(static_cast<unsigned>(left))); }

    static std::size_t CutField(const char* in, std::size_t n, char* out)
    {
        static_assert(kMaxEntry <= 3 * kLanes, "a window is three vectors at most");
        const Vec x[3] = {Load(in), Load(in + kLanes), Load(in + 2 * kLanes)};
        std::uint64_t space = 0;
        for (unsigned i = 0; i < 3; ++i) {
            const Vec s = _mm_or_si128(_mm_cmpeq_epi8(x[i], Splat(' ')), InRange(x[i], TAB, CR));
            space |= std::uint64_t(Bits(s)) << (kLanes * i);
        }
        std::size_t cnt = 0;
        for (std::uint64_t keep = ~space & Below(static_cast<unsigned>(n)); keep;) {
            const unsigned at = LowestBit(keep);
            const unsigned run = LowestBit(~(keep >> at));
            for (unsigned k = 0; k < run; k += kLanes)
                Store(out + cnt + k, Load(in + at + k));
            cnt += run;
            keep &= ~Below(at + run);
        }
        return cnt;
    }

    // The value of each of sixteen characters as a digit, as hc has it:
    // letters of either case, and 10 for anything that is not a digit.
    static Vec Nibbles(Vec x)
    {
        const Vec digit = InRange(x, '0', '9');
        const Vec lower = _mm_or_si128(x, Splat(0x20));
        const Vec letter = InRange(lower, 'a', 'f');
        Vec v = _mm_and_si128(digit, _mm_sub_epi8(x, Splat('0')));
        v = _mm_or_si128(v, _mm_and_si128(letter, _mm_sub_epi8(lower, Splat('a' - 10))));
        return _mm_or_si128(v, _mm_andnot_si128(_mm_or_si128(digit, letter), Splat(10)));
    }

    // The eight bytes that sixteen characters stand for, each in the low
    // half of a 16-bit lane.
    static Vec Pairs(Vec x)
    {
        const Vec v = Nibbles(x);
        return _mm_and_si128(_mm_or_si128(_mm_slli_epi16(v, 4), _mm_srli_epi16(v, 8)), _mm_set1_epi16(0xFF));
    }

    // Sixteen bytes from 32 characters.
    static Vec Decode32(Vec a, Vec b) { return _mm_packus_epi16(Pairs(a), Pairs(b)); }

    static std::size_t DecodeHex(const char* in, std::size_t n, char* out)
    {
        static_assert(kMaxEntry <= 3 * kLanes, "an entry is three vectors at most");
        Store(out, Decode32(Load(in), Load(in + kLanes)));
        if (n > 2 * kLanes) {
            const Vec v = Pairs(Load(in + 2 * kLanes));
            Store(out + kLanes, _mm_packus_epi16(v, v));
        }
        const std::size_t m = (n + 1) / 2;
        if (n % 2)
            out[m - 1] = static_cast<char>(hc(in[n - 1]) << 4 | 10);
        return m;
    }

    // What the filter makes of sixteen bytes, of which valid marks the ones
    // that count: the bytes as they go on (each CR as a LF under CRetLFeed),
    // the bytes kept, the LFs among them, and how far past the first the
    // last escape sequence reaches (0 when there is none): a sequence drops
    // ESC and the three bytes after it, even into the next sixteen.
    struct Verdict {
        Vec x;
        unsigned keep;
        unsigned lf;
        unsigned reach;
    };
    static Verdict Judge(Vec x, unsigned valid, int StripAnsi, int CRetLFeed)
    {
        const unsigned odd = NotPrintable(x) & valid;
        if (!odd)
            return {x, valid, 0, 0};
        const Vec crs = _mm_cmpeq_epi8(x, Splat(CR));
        const unsigned cr = Bits(crs);
        const unsigned lf = Equal(x, LF);
        unsigned drop = odd & ~(cr | Equal(x, FF) | (CRetLFeed ? 0 : lf));
        unsigned reach = 0;
        if (StripAnsi)
            for (unsigned esc = Equal(x, ESC) & valid; esc;) {
                const unsigned k = LowestBit(esc);
                const unsigned seq = static_cast<unsigned>(Below(kEscape)) << k;
                drop |= seq;
                esc &= ~seq;  // an ESC inside the sequence is part of it
                reach = k + static_cast<unsigned>(kEscape);
            }
        if (CRetLFeed)
            x = _mm_or_si128(_mm_andnot_si128(crs, x), _mm_and_si128(crs, Splat(LF)));
        const unsigned keep = valid & ~drop;
        return {x, keep, (CRetLFeed ? cr : lf) & keep, reach};
    }

    // Appends the bytes of x that keep marks, in order, each one that lf
    // marks behind a CR, and returns the new end. Each run between the bytes
    // left out, and between the LFs, is one store.
    static char* CopyKept(Vec x, unsigned keep, unsigned lf, char* out)
    {
        char bytes[2 * kLanes];
        Store(bytes, x);
        const unsigned cuts = ~keep | lf;  // bit 16 and up are set: the end
        while (keep) {
            const unsigned at = LowestBit(keep);
            const unsigned stop = LowestBit(cuts & ~static_cast<unsigned>(Below(at + 1)));
            out[0] = CR;
            out += (lf >> at) & 1;
            Store(out, Load(bytes + at));
            out += stop - at;
            keep &= ~static_cast<unsigned>(Below(stop));
        }
        return out;
    }

    static std::size_t FilterText(const char* in, std::size_t n, char* out, int StripAnsi, int CRetLFeed)
    {
        char* const start = out;
        for (std::size_t c = 0; c < n;) {
            const std::size_t left = std::min<std::size_t>(n - c, kLanes);
            const Verdict v = Judge(Load(in + c), Lanes(left), StripAnsi, CRetLFeed);
            out = CopyKept(v.x, v.keep, 0, out);
            c += std::max<std::size_t>(left, v.reach);
        }
        return static_cast<std::size_t>(out - start);
    }

    static std::size_t JoinParagraphs(const char* in, std::size_t n, char* out)
    {
        std::size_t c = 0, cnt = 0;
        while (c < n) {
            const std::size_t left = std::min<std::size_t>(n - c, kLanes);
            const Vec x = Load(in + c);
            Store(out + cnt, x);
            const unsigned lf = Equal(x, LF) & Lanes(left);
            if (!lf) {
                cnt += left;
                c += left;
                continue;
            }
            const unsigned k = LowestBit(lf);
            cnt += k;
            c += k;
            if (c + 1 < n && in[c + 1] == LF) {
                out[cnt++] = CR;
                out[cnt++] = LF;
                ++c;
            }
            ++c;
        }
        return cnt;
    }

    static std::size_t CopyCrLf(const char* in, std::size_t n, char* out)
    {
        char* const start = out;
        for (std::size_t c = 0; c < n; c += kLanes) {
            const Vec x = Load(in + c);
            const unsigned valid = Lanes(std::min<std::size_t>(n - c, kLanes));
            out = CopyKept(x, valid, Equal(x, LF) & valid, out);
        }
        return static_cast<std::size_t>(out - start);
    }

    // The values of sixteen characters that are hex digits, and one bit for
    // each character that is one.
    static Vec HexDigits(Vec x, unsigned& hex)
    {
        const Vec digit = InRange(x, '0', '9');
        const Vec letter = InRange(_mm_or_si128(x, Splat(0x20)), 'a', 'f');
        hex = Bits(_mm_or_si128(digit, letter));
        return _mm_add_epi8(_mm_and_si128(x, Splat(0x0F)), _mm_and_si128(letter, Splat(9)));
    }

    // True when every place of the window but the first nd digits' is a
    // space.
    static bool Spaces(const Vec (&x)[3], unsigned nd)
    {
        using namespace common_line;
        std::uint64_t space = 0;
        for (unsigned i = 0; i < 3; ++i)
            space |= std::uint64_t(Equal(x[i], ' ')) << (kLanes * i);
        return (space & kWindowBits) == (kWindowBits & ~kPlaces.first[nd]);
    }

    // The same for a line of four full groups, whose spaces are the three
    // between the groups and the four after them, byte by byte.
    static bool FullLineSpaces(const char* p)
    {
        using namespace common_line;
        static_assert(kWindowEnd - kPadding == 4, "four spaces of padding");
        std::uint32_t pad;
        std::memcpy(&pad, p + kPadding, 4);
        bool spaces = pad == 0x20202020u;
        for (unsigned g = 1; g < kGroups; ++g)
            spaces &= p[kStart + g * kGroupStep - 1] == ' ';
        return spaces;
    }

    QUORVANE_INLINE static const char* CommonLine(const char* p, const char* end, const Options& o, char*& out)
    {
        using namespace common_line;
        const Vec x[3] = {Load(p), Load(p + kLanes), Load(p + 2 * kLanes)};
        // The read ends at its first LF, which must be one of the log's
        // bytes. Past the marker and the TAB, the checks of the window below
        // find no LF in it, so the first LF looked for here is the read's.
        const Vec nl = Splat(LF);
        const unsigned lf = Bits(_mm_cmpeq_epi8(x[2], nl)) | Bits(_mm_cmpeq_epi8(Load(p + 3 * kLanes), nl)) << kLanes;
        if (!lf || p[1] != TAB)
            return nullptr;
        const unsigned at = 2 * kLanes + LowestBit(lf);
        if (at >= static_cast<std::size_t>(end - p))
            return nullptr;
        const char* const e = p + at + 1;
        const Options::Lead lead = o.lead[static_cast<unsigned char>(p[0])];
        if (lead != Options::kTake) {
            // A read that is skipped is not looked at, so its LF is looked
            // for in the window too.
            const bool early = Bits(_mm_or_si128(_mm_cmpeq_epi8(x[0], nl), _mm_cmpeq_epi8(x[1], nl))) ||
                               (lf & Below(kWindowEnd - 2 * kLanes));
            return lead == Options::kSkip && !early ? e : nullptr;
        }
        // The groups' characters: hex digits up to the last one, then nothing
        // but spaces to the end of the window, and one between the groups.
        unsigned hex[2];
        const Vec g[2] = {
            HexDigits(_mm_unpacklo_epi64(Load8(p + kStart), Load8(p + kStart + kGroupStep)), hex[0]),
            HexDigits(_mm_unpacklo_epi64(Load8(p + kStart + 2 * kGroupStep), Load8(p + kStart + 3 * kGroupStep)),
                      hex[1])};
        const std::uint64_t digits = hex[0] | std::uint64_t(hex[1]) << kLanes;
        const unsigned nd = LowestBit(~digits);
        if (digits >> nd)
            return nullptr;
        if (nd == kDigits ? !FullLineSpaces(p) : !Spaces(x, nd))
            return nullptr;
        // Each pair of values joined into a byte: the first value shifted up
        // in the low half of its 16-bit lane, the second moved down beside
        // it, and the lanes packed. The space after an odd last digit
        // counted as 0; it is paired as an A, as the entry's end is.
        const auto pairs = [](Vec v) {
            return _mm_or_si128(_mm_srli_epi16(_mm_slli_epi16(v, 12), 8), _mm_srli_epi16(v, 8));
        };
        Vec bytes = _mm_packus_epi16(pairs(g[0]), pairs(g[1]));
        const unsigned nb = (nd + 1) / 2;
        if (nd % 2)
            bytes = _mm_or_si128(bytes, Load(kTen + kLanes - nb));
        const unsigned valid = (1u << nb) - 1;
        if (!(NotPrintable(bytes) & valid)) {
            Store(out, bytes);
            out += nb;
            return e;
        }
        const Verdict v = Judge(bytes, valid, o.StripAnsi, o.CRetLFeed);
        if (o.FormatPara) {
            char text[2 * kLanes];
            char joined[kMaxBytes + kPast];
            const std::size_t m = static_cast<std::size_t>(CopyKept(v.x, v.keep, 0, text) - text);
            const std::size_t joins = JoinParagraphs(text, m, joined);
            out += CopyCrLf(joined, joins, out);
        } else if (!(v.keep & (v.keep + 1)) && !(v.lf & (v.lf - 1))) {
            // The bytes kept are the first ones, with a LF among them at
            // most: they are stored, then stored again from the LF on, one
            // byte further, behind a CR.
            Store(out, v.x);
            if (v.lf) {
                const unsigned k = LowestBit(v.lf);
                const Vec tail = Load(out + k);
                out[k] = CR;
                Store(out + k + 1, tail);
            }
            out += LowestBit(~v.keep) + (v.lf != 0);
        } else {
            out = CopyKept(v.x, v.keep, v.lf, out);
        }
        return e;
    }
};

}  // namespace quorvane
