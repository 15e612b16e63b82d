// The AVX2 kernel: thirty-two bytes at a time, on the x86-64 processors
// that have AVX2, BMI1, BMI2 and POPCNT (those made since 2013); the program
// runs it when it starts on one. The bytes a step leaves out are compacted
// with a shuffle table, eight at a time, and two hex digits become a byte
// in one multiply-add. Every function is compiled for those instructions
// wherever it is used, and called only where Usable() says they are there.
#pragma once

#include <immintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "bits.h"
#include "common_line.h"
#include "kernel.h"

#define QUORVANE_AVX2 __attribute__((target("avx2,bmi,bmi2,popcnt")))
// The shortcut stays inside the loop over the reads in the code compiled
// for AVX2, which the program runs; elsewhere, as in the tests, it is called.
#ifdef __AVX2__
#define QUORVANE_AVX2_LOOP QUORVANE_AVX2 __attribute__((always_inline)) inline
#else
#define QUORVANE_AVX2_LOOP QUORVANE_AVX2 inline
#endif

namespace quorvane {

// True when this processor has the instructions the kernel uses.
bool CpuHasAvx2();

// For each mask of eight bytes, the places of the bytes it keeps, in order,
// as a byte shuffle takes them.
struct CompactTable {
    unsigned char index[256][8] = {};
    constexpr CompactTable()
    {
        for (unsigned m = 0; m < 256; ++m) {
            unsigned k = 0;
            for (unsigned b = 0; b < 8; ++b)
                if (m >> b & 1)
                    index[m][k++] = static_cast<unsigned char>(b);
            while (k < 8)
                index[m][k++] = 0x80;
        }
    }
};
constexpr CompactTable kCompact{};

// Shuffles that move bytes within sixteen: from k + 16 on, the places k to
// 15 and then nothing (a byte moved down by k places); from k, the places 0
// to 7 in front of 8 to 15 moved down by 8 - k (two compacted halves of
// eight joined, the first k bytes long).
struct MoveTable {
    unsigned char down[32] = {};
    unsigned char join[9][16] = {};
    constexpr MoveTable()
    {
        for (unsigned i = 0; i < 32; ++i)
            down[i] = i >= 16 && i < 32 ? static_cast<unsigned char>(i - 16) : 0x80;
        for (unsigned k = 0; k <= 8; ++k)
            for (unsigned i = 0; i < 16; ++i)
                join[k][i] = static_cast<unsigned char>(i < k ? i : i - k + 8 < 16 ? i - k + 8 : 0x80);
    }
};
constexpr MoveTable kMoves{};

// Every byte value in each of 32 lanes, as operands in memory: GCC would
// otherwise build each such constant anew wherever it is used, in three
// instructions, where a load is folded into the instruction that uses it.
// It is defined apart from the code that uses it, so that its bytes are not
// known there and it stays a load.
struct ByteVectors {
    alignas(32) char lanes[256][32];
};
extern const ByteVectors kByteVectors;

struct Avx2 {
    static constexpr bool kShortcut = true;  // a CommonLine that takes lines
    static constexpr const char* kName = "avx2";

    static bool Usable() { return CpuHasAvx2(); }

    using V16 = __m128i;
    using V32 = __m256i;

    QUORVANE_AVX2 static V16 Load16(const char* p) { return _mm_loadu_si128(reinterpret_cast<const V16*>(p)); }
    QUORVANE_AVX2 static V16 Load8(const void* p) { return _mm_loadl_epi64(reinterpret_cast<const V16*>(p)); }
    QUORVANE_AVX2 static V32 Load32(const char* p) { return _mm256_loadu_si256(reinterpret_cast<const V32*>(p)); }
    QUORVANE_AVX2 static void Store8(char* p, V16 x) { _mm_storel_epi64(reinterpret_cast<V16*>(p), x); }
    QUORVANE_AVX2 static void Store16(char* p, V16 x) { _mm_storeu_si128(reinterpret_cast<V16*>(p), x); }
    QUORVANE_AVX2 static void Store32(char* p, V32 x) { _mm256_storeu_si256(reinterpret_cast<V32*>(p), x); }
    QUORVANE_AVX2 static unsigned Bits(V16 x) { return static_cast<unsigned>(_mm_movemask_epi8(x)); }
    QUORVANE_AVX2 static std::uint32_t Bits(V32 x) { return static_cast<std::uint32_t>(_mm256_movemask_epi8(x)); }
    // The byte B in every lane, loaded where it is used.
    template <int B>
    QUORVANE_AVX2 static V32 K()
    {
        return _mm256_load_si256(reinterpret_cast<const V32*>(kByteVectors.lanes[B & 0xFF]));
    }
    template <int B>
    QUORVANE_AVX2 static V16 K16()
    {
        return _mm_load_si128(reinterpret_cast<const V16*>(kByteVectors.lanes[B & 0xFF]));
    }

    template <char B>
    QUORVANE_AVX2 static unsigned Equal(V16 x)
    {
        return Bits(_mm_cmpeq_epi8(x, K16<B>()));
    }
    template <char B>
    QUORVANE_AVX2 static std::uint32_t Equal(V32 x)
    {
        return Bits(_mm256_cmpeq_epi8(x, K<B>()));
    }

    // 0xFF in each byte of x from Lo to Hi (both below 0x80), 0 in the others.
    template <int Lo, int Hi>
    QUORVANE_AVX2 static V16 InRange(V16 x)
    {
        return _mm_cmplt_epi8(_mm_add_epi8(x, K16<0x80 - Lo>()), K16<0x80 + Hi - Lo + 1>());
    }
    template <int Lo, int Hi>
    QUORVANE_AVX2 static V32 InRange(V32 x)
    {
        return _mm256_cmpgt_epi8(K<0x80 + Hi - Lo + 1>(), _mm256_add_epi8(x, K<0x80 - Lo>()));
    }

    // The bytes that are not printable, and those that are whitespace.
    QUORVANE_AVX2 static unsigned NotPrintable(V16 x) { return ~Bits(InRange<' ', DEL - 1>(x)) & 0xFFFFu; }
    QUORVANE_AVX2 static std::uint32_t NotPrintable(V32 x) { return ~Bits(InRange<' ', DEL - 1>(x)); }
    QUORVANE_AVX2 static std::uint32_t Space(V32 x)
    {
        return Bits(_mm256_or_si256(_mm256_cmpeq_epi8(x, K<' '>()), InRange<TAB, CR>(x)));
    }

    // Appends the bytes of the eight at p that keep marks, and returns the
    // new end.
    QUORVANE_AVX2 static char* Compact8(V16 x, unsigned keep, char* out)
    {
        Store8(out, _mm_shuffle_epi8(x, Load8(kCompact.index[keep & 0xFF])));
        return out + _mm_popcnt_u32(keep & 0xFF);
    }

    // The same for sixteen bytes: the two halves are shuffled at once.
    QUORVANE_AVX2 static char* Compact16(V16 x, unsigned keep, char* out)
    {
        const unsigned lo = keep & 0xFF, hi = keep >> 8 & 0xFF;
        const V16 index = _mm_unpacklo_epi64(Load8(kCompact.index[lo]),
                                             _mm_add_epi8(Load8(kCompact.index[hi]), K16<8>()));
        const V16 c = _mm_shuffle_epi8(x, index);
        Store8(out, c);
        out += _mm_popcnt_u32(lo);
        Store8(out, _mm_unpackhi_epi64(c, c));
        return out + _mm_popcnt_u32(hi);
    }

    // The kept bytes of sixteen, moved together to the front, in a vector.
    QUORVANE_AVX2 static V16 Compacted(V16 x, unsigned keep)
    {
        const unsigned lo = keep & 0xFF, hi = keep >> 8 & 0xFF;
        const V16 halves = _mm_unpacklo_epi64(Load8(kCompact.index[lo]), _mm_add_epi8(Load8(kCompact.index[hi]), K16<8>()));
        const V16 index = _mm_shuffle_epi8(halves, Load16(reinterpret_cast<const char*>(kMoves.join[_mm_popcnt_u32(lo)])));
        return _mm_shuffle_epi8(x, index);
    }

    // The bytes of x from place k on, moved down to the front.
    QUORVANE_AVX2 static V16 From(V16 x, unsigned k)
    {
        return _mm_shuffle_epi8(x, Load16(reinterpret_cast<const char*>(kMoves.down) + 16 + k));
    }

    QUORVANE_AVX2 static std::size_t CutField(const char* in, std::size_t n, char* out)
    {
        static_assert(kMaxEntry <= 64, "a window is two vectors at most");
        const std::uint64_t space = Space(Load32(in)) | std::uint64_t(Space(Load32(in + 32))) << 32;
        const std::uint64_t keep = ~space & Below(static_cast<unsigned>(n));
        char* w = out;
        for (std::size_t c = 0; c < n; c += 8)
            w = Compact8(Load8(in + c), static_cast<unsigned>(keep >> c), w);
        return static_cast<std::size_t>(w - out);
    }

    // The value of each of 32 characters as a digit, as hc has it: letters
    // of either case, and 10 for anything that is not a digit.
    QUORVANE_AVX2 static V32 Nibbles(V32 x)
    {
        const V32 digit = InRange<'0', '9'>(x);
        const V32 lower = _mm256_or_si256(x, K<0x20>());
        const V32 letter = InRange<'a', 'f'>(lower);
        V32 v = _mm256_and_si256(digit, _mm256_sub_epi8(x, K<'0'>()));
        v = _mm256_or_si256(v, _mm256_and_si256(letter, _mm256_sub_epi8(lower, K<'a' - 10>())));
        return _mm256_or_si256(v, _mm256_andnot_si256(_mm256_or_si256(digit, letter), K<10>()));
    }

    // Sixteen bytes from 32 digit values: each pair joined by a multiply-add
    // (the first times 16 plus the second), packed, the halves put in order.
    QUORVANE_AVX2 static V16 Pairs(V32 v)
    {
        const V32 joined = _mm256_maddubs_epi16(v, _mm256_unpacklo_epi8(K<16>(), K<1>()));
        return _mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_packus_epi16(joined, joined), 0x08));
    }

    QUORVANE_AVX2 static std::size_t DecodeHex(const char* in, std::size_t n, char* out)
    {
        static_assert(kMaxEntry <= 48, "an entry is 48 digits at most");
        Store16(out, Pairs(Nibbles(Load32(in))));
        if (n > 32)
            Store8(out + 16, Pairs(Nibbles(_mm256_castsi128_si256(Load16(in + 32)))));
        const std::size_t m = (n + 1) / 2;
        if (n % 2)
            out[m - 1] = static_cast<char>(hc(in[n - 1]) << 4 | 10);
        return m;
    }

    // What the filter makes of up to 32 bytes, of which valid marks the ones
    // that count: the bytes as they go on (each CR as a LF under CRetLFeed),
    // the bytes kept and the LFs among them. An escape sequence drops ESC and
    // the three bytes after it.
    struct Verdict {
        V32 x;
        std::uint32_t keep;
        std::uint32_t lf;
    };
    QUORVANE_AVX2 static Verdict Judge(V32 x, std::uint32_t valid, int StripAnsi, int CRetLFeed)
    {
        const std::uint32_t odd = NotPrintable(x) & valid;
        if (!odd)
            return {x, valid, 0};
        const V32 crs = _mm256_cmpeq_epi8(x, K<CR>());
        const std::uint32_t cr = Bits(crs);
        const std::uint32_t lf = Equal<LF>(x);
        std::uint32_t drop = odd & ~(cr | Equal<FF>(x) | (CRetLFeed ? 0 : lf));
        if (StripAnsi)
            for (std::uint32_t esc = Equal<ESC>(x) & valid; esc;) {
                const std::uint32_t seq = static_cast<std::uint32_t>(Below(kEscape)) << LowestBit(esc);
                drop |= seq;
                esc &= ~seq;  // an ESC inside the sequence is part of it
            }
        if (CRetLFeed)
            x = _mm256_blendv_epi8(x, K<LF>(), crs);
        const std::uint32_t keep = valid & ~drop;
        return {x, keep, (CRetLFeed ? cr : lf) & keep};
    }

    // The kept bytes of up to 32, compacted.
    QUORVANE_AVX2 static char* Compact32(V32 x, std::uint32_t keep, char* out)
    {
        out = Compact16(_mm256_castsi256_si128(x), keep & 0xFFFF, out);
        return Compact16(_mm256_extracti128_si256(x, 1), keep >> 16, out);
    }

    QUORVANE_AVX2 static std::size_t FilterText(const char* in, std::size_t n, char* out, int StripAnsi, int CRetLFeed)
    {
        static_assert(kMaxBytes <= 32, "an entry's bytes are one vector");
        const std::uint32_t valid = static_cast<std::uint32_t>(Below(static_cast<unsigned>(n)));
        const Verdict v = Judge(Load32(in), valid, StripAnsi, CRetLFeed);
        if (v.keep == valid) {
            Store32(out, v.x);
            return n;
        }
        return static_cast<std::size_t>(Compact32(v.x, v.keep, out) - out);
    }

    QUORVANE_AVX2 static std::size_t JoinParagraphs(const char* in, std::size_t n, char* out)
    {
        std::uint64_t lf = Equal<LF>(Load32(in)) & Below(static_cast<unsigned>(n));
        std::size_t c = 0, cnt = 0;
        while (c < n) {
            const std::size_t k = lf ? LowestBit(lf) : n;  // the next LF, or the end
            Store32(out + cnt, Load32(in + c));
            cnt += k - c;
            if (k == n)
                break;
            if (lf >> (k + 1) & 1) {
                out[cnt++] = CR;
                out[cnt++] = LF;
                c = k + 2;
            } else {
                c = k + 1;
            }
            lf &= ~Below(static_cast<unsigned>(c));
        }
        return cnt;
    }

    // A text with at most one LF goes out without a branch on where it is:
    // the bytes are stored, then stored again from the LF on, one byte
    // further, behind a CR.
    QUORVANE_AVX2 static std::size_t CopyCrLf(const char* in, std::size_t n, char* out)
    {
        const V32 x = Load32(in);
        std::uint32_t lf = Equal<LF>(x) & static_cast<std::uint32_t>(Below(static_cast<unsigned>(n)));
        Store32(out, x);
        if (!(lf & (lf - 1))) {
            const unsigned k = LowestBit(lf | std::uint64_t(1) << n);
            out[k] = CR;
            Store32(out + k + 1, Load32(in + k));
            return n + (lf != 0);
        }
        std::size_t c = 0, cnt = 0;
        for (; lf; lf &= lf - 1) {
            const std::size_t k = LowestBit(lf);
            Store32(out + cnt, Load32(in + c));
            cnt += k - c;
            out[cnt++] = CR;
            c = k;
        }
        Store32(out + cnt, Load32(in + c));
        return cnt + n - c;
    }

    QUORVANE_AVX2_LOOP static const char* CommonLine(const char* p, const char* end, const Options& o, char*& out)
    {
        using namespace common_line;
        const V32 head = Load32(p), tail = Load32(p + 32);
        // The read ends at its first LF, which must be one of the log's
        // bytes. Past the marker and the TAB, the checks of the window below
        // find no LF in it, so the first LF looked for here is the read's.
        const std::uint32_t lf = Equal<LF>(tail);
        if (!lf || p[1] != TAB)
            return nullptr;
        const unsigned at = 32 + LowestBit(lf);
        if (at >= static_cast<std::size_t>(end - p))
            return nullptr;
        const char* const e = p + at + 1;
        const Options::Lead lead = o.lead[static_cast<unsigned char>(p[0])];
        if (lead != Options::kTake) {
            // A read that is skipped is not looked at, so its LF is looked
            // for in the window too.
            const bool early = Equal<LF>(head) || (lf & Below(kWindowEnd - 32));
            return lead == Options::kSkip && !early ? e : nullptr;
        }
        // The groups' characters: hex digits up to the last one, then nothing
        // but spaces to the end of the window, and one between the groups.
        const V32 g = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_unpacklo_epi64(Load8(p + kStart), Load8(p + kStart + kGroupStep))),
            _mm_unpacklo_epi64(Load8(p + kStart + 2 * kGroupStep), Load8(p + kStart + 3 * kGroupStep)), 1);
        const V32 letter = InRange<'a', 'f'>(_mm256_or_si256(g, K<0x20>()));
        const std::uint64_t digits = Bits(_mm256_or_si256(InRange<'0', '9'>(g), letter));
        const unsigned nd = LowestBit(~digits);
        if (digits >> nd)
            return nullptr;
        if (nd == kDigits ? !FullLineSpaces(p) : !Spaces(head, tail, nd))
            return nullptr;
        // Each digit's value, the pairs joined; the space after an odd last
        // digit counted as 0, and it is paired as an A, as the entry's end is.
        const V32 values = _mm256_add_epi8(_mm256_and_si256(g, K<0x0F>()), _mm256_and_si256(letter, K<9>()));
        V16 bytes = Pairs(values);
        const unsigned nb = (nd + 1) / 2;
        if (nd % 2)
            bytes = _mm_or_si128(bytes, Load16(kTen + 16 - nb));
        const unsigned valid = (1u << nb) - 1;
        if (!(NotPrintable(bytes) & valid)) {
            Store16(out, bytes);
            out += nb;
            return e;
        }
        const Verdict v = Judge(_mm256_castsi128_si256(bytes), valid, o.StripAnsi, o.CRetLFeed);
        V16 text = _mm256_castsi256_si128(v.x);
        unsigned m, lfs;
        if (!(v.keep & (v.keep + 1))) {  // the first bytes kept: nothing to move
            m = LowestBit(~std::uint64_t(v.keep));
            lfs = v.lf;
        } else {
            text = Compacted(text, v.keep);
            m = _mm_popcnt_u32(v.keep);
            lfs = Equal<LF>(text) & ((1u << m) - 1);
        }
        if (o.FormatPara) {
            char kept[32 + kPast];
            char joined[kMaxBytes + kPast] = {};  // read whole, past the text
            Store16(kept, text);
            const std::size_t joins = JoinParagraphs(kept, m, joined);
            out += CopyCrLf(joined, joins, out);
        } else if (!(lfs & (lfs - 1))) {
            // A LF at most: the text is stored, then stored again from the LF
            // on, one byte further, behind a CR.
            Store16(out, text);
            if (lfs) {
                const unsigned k = LowestBit(lfs);
                out[k] = CR;
                Store16(out + k + 1, From(text, k));
            }
            out += m + (lfs != 0);
        } else {
            char kept[32 + kPast];
            Store16(kept, text);
            out += CopyCrLf(kept, m, out);
        }
        return e;
    }

    // True when every place of the window but the first nd digits' is a
    // space.
    QUORVANE_AVX2 static bool Spaces(V32 head, V32 tail, unsigned nd)
    {
        using namespace common_line;
        const std::uint64_t space = Equal<' '>(head) | std::uint64_t(Equal<' '>(tail)) << 32;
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
        for (std::size_t g = 1; g < kGroups; ++g)
            spaces &= p[kStart + g * kGroupStep - 1] == ' ';
        return spaces;
    }
};

}  // namespace quorvane
