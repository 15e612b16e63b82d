// The AVX2 kernel: thirty-two bytes at a time, on the x86-64 processors
// that have AVX2, BMI1, BMI2 and POPCNT (those made since 2013); the program
// runs it when it starts on one. The bytes a step leaves out are compacted
// with a shuffle table, eight at a time, and two hex digits become a byte
// in one multiply-add. Its steps are compiled for those instructions, and
// only they: the rest of a file that includes this one is compiled for
// every processor of the build's kind, the kernel's test of the processor
// among it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bits.h"
#include "common_line.h"
#include "judge.h"
#include "kernel.h"
#include "out_table.h"
#include "scalar.h"
#include "target.h"

// Not with MinGW, whose GCC cannot align the stack for 32-byte vectors.
#if (defined(__x86_64__) || defined(_M_X64)) && (defined(__GNUC__) || defined(__clang__)) && !defined(__MINGW32__)
#include <immintrin.h>
#define QUORVANE_AVX2_BUILT 1
#endif

namespace quorvane::avx2 {

#if QUORVANE_AVX2_BUILT

// The instructions the kernel is compiled for, which the processor must
// have: written once, for the compiler and for the test at run time.
#define QUORVANE_AVX2_ISA(first, next) first(avx2) next(bmi) next(bmi2) next(popcnt)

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
            down[i] = i >= 16 ? static_cast<unsigned char>(i - 16) : 0x80;
        for (unsigned k = 0; k <= 8; ++k)
            for (unsigned i = 0; i < 16; ++i)
                join[k][i] = static_cast<unsigned char>(i < k ? i : i - k + 8 < 16 ? i - k + 8 : 0x80);
    }
};
constexpr MoveTable kMoves{};

// Every byte value in each of 32 lanes, as operands in memory: GCC would
// otherwise build each such constant anew wherever it is used, in three
// instructions, where a load is folded into the instruction that uses it.
// It is defined apart from the code that uses it (avx2_tables.cpp), so
// that its bytes are not known there and it stays a load.
struct ByteVectors {
    alignas(32) char lanes[256][32];
};
extern const ByteVectors kByteVectors;

QUORVANE_TARGET_REGION(QUORVANE_AVX2_ISA(QUORVANE_FEATURE_FIRST, QUORVANE_FEATURE_NEXT))

// The steps, compiled for the kernel's instructions.
struct Steps {
    using V16 = __m128i;
    using V32 = __m256i;
    using Wide = V32;
    using Vec16 = V16;

    QUORVANE_INLINE static V16 Load16(const char* p) { return _mm_loadu_si128(reinterpret_cast<const V16*>(p)); }
    QUORVANE_INLINE static V16 Load8(const void* p) { return _mm_loadl_epi64(reinterpret_cast<const V16*>(p)); }
    QUORVANE_INLINE static V32 Load32(const char* p) { return _mm256_loadu_si256(reinterpret_cast<const V32*>(p)); }
    QUORVANE_INLINE static void Store8(char* p, V16 x) { _mm_storel_epi64(reinterpret_cast<V16*>(p), x); }
    QUORVANE_INLINE static void Store16(char* p, V16 x) { _mm_storeu_si128(reinterpret_cast<V16*>(p), x); }
    QUORVANE_INLINE static void Store32(char* p, V32 x) { _mm256_storeu_si256(reinterpret_cast<V32*>(p), x); }
    QUORVANE_INLINE static std::uint32_t Bits(V16 x) { return static_cast<std::uint32_t>(_mm_movemask_epi8(x)); }
    QUORVANE_INLINE static std::uint32_t Bits(V32 x) { return static_cast<std::uint32_t>(_mm256_movemask_epi8(x)); }
    // The byte B in every lane, loaded where it is used.
    template <int B>
    QUORVANE_INLINE static V32 Set()
    {
        return _mm256_load_si256(reinterpret_cast<const V32*>(kByteVectors.lanes[B & 0xFF]));
    }
    template <int B>
    QUORVANE_INLINE static V16 Set16()
    {
        return _mm_load_si128(reinterpret_cast<const V16*>(kByteVectors.lanes[B & 0xFF]));
    }
    QUORVANE_INLINE static V32 Or(V32 a, V32 b) { return _mm256_or_si256(a, b); }
    QUORVANE_INLINE static V32 And(V32 a, V32 b) { return _mm256_and_si256(a, b); }
    QUORVANE_INLINE static V32 AndNot(V32 a, V32 b) { return _mm256_andnot_si256(a, b); }
    QUORVANE_INLINE static V32 Add(V32 a, V32 b) { return _mm256_add_epi8(a, b); }

    // 0xFF in each byte of x from Lo to Hi (both below 0x80), 0 in the others.
    template <int Lo, int Hi>
    QUORVANE_INLINE static V16 InRange(V16 x)
    {
        return _mm_cmplt_epi8(_mm_add_epi8(x, Set16<0x80 - Lo>()), Set16<0x80 + Hi - Lo + 1>());
    }
    template <int Lo, int Hi>
    QUORVANE_INLINE static V32 InRange(V32 x)
    {
        return _mm256_cmpgt_epi8(Set<0x80 + Hi - Lo + 1>(), _mm256_add_epi8(x, Set<0x80 - Lo>()));
    }
    template <char B>
    QUORVANE_INLINE static std::uint32_t Equal16(V16 x)
    {
        return Bits(_mm_cmpeq_epi8(x, Set16<B>()));
    }
    template <char B>
    QUORVANE_INLINE static std::uint32_t Equal(V32 x)
    {
        return Bits(_mm256_cmpeq_epi8(x, Set<B>()));
    }

    // The bytes that are not printable, and those that are whitespace.
    QUORVANE_INLINE static std::uint32_t Unprintable16(V16 x) { return ~Bits(InRange<' ', DEL - 1>(x)) & 0xFFFFu; }
    QUORVANE_INLINE static std::uint32_t NotPrintable(V32 x) { return ~Bits(InRange<' ', DEL - 1>(x)); }
    QUORVANE_INLINE static std::uint32_t Space(V32 x) { return Bits(Or(_mm256_cmpeq_epi8(x, Set<' '>()), InRange<TAB, CR>(x))); }

    QUORVANE_INLINE static V16 CrAsLf(V16 x) { return _mm_blendv_epi8(x, Set16<LF>(), _mm_cmpeq_epi8(x, Set16<CR>())); }
    QUORVANE_INLINE static V32 CrAsLf(V32 x) { return _mm256_blendv_epi8(x, Set<LF>(), _mm256_cmpeq_epi8(x, Set<CR>())); }

    // Appends the bytes of the eight at p that keep marks, and returns the
    // new end.
    QUORVANE_INLINE static char* Compact8(V16 x, unsigned keep, char* out)
    {
        Store8(out, _mm_shuffle_epi8(x, Load8(kCompact.index[keep & 0xFF])));
        return out + _mm_popcnt_u32(keep & 0xFF);
    }

    // The same for sixteen bytes: the two halves are shuffled at once.
    QUORVANE_INLINE static char* Compact16(V16 x, unsigned keep, char* out)
    {
        const unsigned lo = keep & 0xFF, hi = keep >> 8 & 0xFF;
        const V16 index = _mm_unpacklo_epi64(Load8(kCompact.index[lo]), _mm_add_epi8(Load8(kCompact.index[hi]), Set16<8>()));
        const V16 c = _mm_shuffle_epi8(x, index);
        Store8(out, c);
        out += _mm_popcnt_u32(lo);
        Store8(out, _mm_unpackhi_epi64(c, c));
        return out + _mm_popcnt_u32(hi);
    }

    // The kept bytes of sixteen, moved together to the front, in a vector.
    QUORVANE_INLINE static V16 Compacted(V16 x, unsigned keep)
    {
        const unsigned lo = keep & 0xFF, hi = keep >> 8 & 0xFF;
        const V16 halves = _mm_unpacklo_epi64(Load8(kCompact.index[lo]), _mm_add_epi8(Load8(kCompact.index[hi]), Set16<8>()));
        const V16 index = _mm_shuffle_epi8(halves, Load16(reinterpret_cast<const char*>(kMoves.join[_mm_popcnt_u32(lo)])));
        return _mm_shuffle_epi8(x, index);
    }

    // The bytes of x from place k on, moved down to the front.
    QUORVANE_INLINE static V16 From(V16 x, unsigned k)
    {
        return _mm_shuffle_epi8(x, Load16(reinterpret_cast<const char*>(kMoves.down) + 16 + k));
    }

    // Sixteen bytes from 32 digit values: each pair joined by a multiply-add
    // (the first times 16 plus the second), packed, the halves put in order.
    QUORVANE_INLINE static V16 Pairs(V32 v)
    {
        const V32 joined = _mm256_maddubs_epi16(v, _mm256_unpacklo_epi8(Set<16>(), Set<1>()));
        return _mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_packus_epi16(joined, joined), 0x08));
    }

    static std::size_t CutField(const char* in, std::size_t n, char* out)
    {
        static_assert(kMaxEntry <= 64, "a window is two vectors at most");
        const std::uint64_t space = Space(Load32(in)) | std::uint64_t(Space(Load32(in + 32))) << 32;
        const std::uint64_t keep = ~space & LowBits(static_cast<unsigned>(n));
        char* w = out;
        for (std::size_t c = 0; c < n; c += 8)
            w = Compact8(Load8(in + c), static_cast<unsigned>(keep >> c), w);
        return static_cast<std::size_t>(w - out);
    }

    static std::size_t DecodeHex(const char* in, std::size_t n, char* out)
    {
        static_assert(kMaxEntry <= 48, "an entry is 48 digits at most");
        Store16(out, Pairs(Nibbles(Load32(in))));
        if (n > 32)
            Store8(out + 16, Pairs(Nibbles(_mm256_castsi128_si256(Load16(in + 32)))));
        const std::size_t m = (n + 1) / 2;
        if (n % 2)
            out[m - 1] = static_cast<char>(hc(in[n - 1]) << 4 | kNoDigit);
        return m;
    }

    // The kept bytes of up to 32, compacted.
    QUORVANE_INLINE static char* Compact32(V32 x, std::uint32_t keep, char* out)
    {
        out = Compact16(_mm256_castsi256_si128(x), keep & 0xFFFF, out);
        return Compact16(_mm256_extracti128_si256(x, 1), keep >> 16, out);
    }

    // Under /e (Chars) the bytes from 0x80 up that up has as characters
    // count as printable.
    template <bool Chars>
    QUORVANE_INLINE static std::size_t Filter(const char* in, std::size_t n, char* out, int StripAnsi, int CRetLFeed,
                                              const UpperHalf* up)
    {
        static_assert(kMaxBytes <= 32, "an entry's bytes are one vector");
        const auto valid = static_cast<std::uint32_t>(LowBits(static_cast<unsigned>(n)));
        V32 x = Load32(in);
        std::uint32_t unprintable = NotPrintable(x) & valid;
        if constexpr (Chars)
            unprintable &= ~CharsAbove(in, Bits(x) & valid, *up);
        if (!unprintable) {
            Store32(out, x);
            return n;
        }
        const Kept k = Judge(valid, unprintable, Equal<CR>(x), Equal<LF>(x), Equal<FF>(x), Equal<ESC>(x), StripAnsi,
                             CRetLFeed);
        if (CRetLFeed)
            x = CrAsLf(x);
        return static_cast<std::size_t>(Compact32(x, k.keep, out) - out);
    }
    static std::size_t FilterText(const char* in, std::size_t n, char* out, int StripAnsi, int CRetLFeed)
    {
        return Filter<false>(in, n, out, StripAnsi, CRetLFeed, nullptr);
    }
    static std::size_t FilterChars(const char* in, std::size_t n, char* out, int StripAnsi, int CRetLFeed,
                                   const UpperHalf& up)
    {
        return Filter<true>(in, n, out, StripAnsi, CRetLFeed, &up);
    }

    static std::size_t JoinParagraphs(const char* in, std::size_t n, char* out)
    {
        std::uint64_t lf = Equal<LF>(Load32(in)) & LowBits(static_cast<unsigned>(n));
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
            lf &= ~LowBits(static_cast<unsigned>(c));
        }
        return cnt;
    }

    // A text with at most one LF goes out without a branch on where it is:
    // the bytes are stored, then stored again from the LF on, one byte
    // further, behind a CR.
    static std::size_t CopyCrLf(const char* in, std::size_t n, char* out)
    {
        const V32 x = Load32(in);
        std::uint32_t lf = Equal<LF>(x) & static_cast<std::uint32_t>(LowBits(static_cast<unsigned>(n)));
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

    // What the common line needs of this kernel (vector_shared.h).
    QUORVANE_INLINE static V16 WithOddDigit(V16 x, unsigned nb)
    {
        return _mm_or_si128(x, Load16(common_line::kOddDigit + 16 - nb));
    }
    // Stores the first n bytes of x, the one LF that lf marks (if any)
    // behind a CR: all of them, then those from the LF on again, one byte
    // further.
    QUORVANE_INLINE static char* StoreCrOnce(char* out, V16 x, unsigned n, std::uint32_t lf)
    {
        Store16(out, x);
        if (lf) {
            const unsigned k = LowestBit(lf);
            out[k] = CR;
            Store16(out + k + 1, From(x, k));
        }
        return out + n + (lf != 0);
    }
    // Appends the bytes of x that keep marks, in order, and when lf is not
    // 0 (it then marks every LF among them) each LF behind a CR.
    QUORVANE_INLINE static char* AppendKept(V16 x, std::uint32_t keep, std::uint32_t lf, char* out)
    {
        unsigned m;
        if (!(keep & (keep + 1))) {  // the first bytes kept: nothing to move
            m = LowestBit(~std::uint64_t(keep));
        } else {
            x = Compacted(x, keep);
            m = _mm_popcnt_u32(keep);
            lf = lf ? Equal16<LF>(x) & static_cast<std::uint32_t>(LowBits(m)) : 0;
        }
        if (!(lf & (lf - 1)))
            return StoreCrOnce(out, x, m, lf);
        char kept[16 + kPast];
        Store16(kept, x);
        return out + CopyCrLf(kept, m, out);
    }
    QUORVANE_INLINE static std::uint64_t LfBits(const char* p)
    {
        return Equal<LF>(Load32(p)) | std::uint64_t(Equal<LF>(Load32(p + 32))) << 32;
    }
    QUORVANE_INLINE static void Marks(const char* p, std::uint64_t& lf, std::uint64_t& cr, std::uint64_t& zero)
    {
        const V32 a = Load32(p), b = Load32(p + 32);
        lf = Equal<LF>(a) | std::uint64_t(Equal<LF>(b)) << 32;
        cr = Equal<CR>(a) | std::uint64_t(Equal<CR>(b)) << 32;
        zero = Equal<0>(a) | std::uint64_t(Equal<0>(b)) << 32;
    }
    QUORVANE_INLINE static std::uint64_t TabLfCrBits(const char* p)
    {
        const V32 a = Load32(p), b = Load32(p + 32);
        return (Equal<TAB>(a) | Equal<LF>(a) | Equal<CR>(a)) |
               std::uint64_t(Equal<TAB>(b) | Equal<LF>(b) | Equal<CR>(b)) << 32;
    }
    QUORVANE_INLINE static unsigned Count(std::uint64_t m) { return static_cast<unsigned>(_mm_popcnt_u64(m)); }
    QUORVANE_INLINE static std::uint64_t SpaceBits(const char* p)
    {
        return Equal<' '>(Load32(p)) | std::uint64_t(Equal<' '>(Load32(p + 32))) << 32;
    }
    QUORVANE_INLINE static V16 GroupBytes(const char* p, std::uint32_t& hex)
    {
        using namespace common_line;
        const V32 g = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_unpacklo_epi64(Load8(p + Place(0)), Load8(p + Place(8)))),
            _mm_unpacklo_epi64(Load8(p + Place(16)), Load8(p + Place(24))), 1);
        return Pairs(DigitValues(g, hex));
    }

#include "vector_shared.h"
};

QUORVANE_TARGET_END

// The kernel: its steps, and the test of the processor, which is compiled
// for every processor.
struct Avx2 : Steps {
    static constexpr const char* kName = "avx2";
    static constexpr bool kBuilt = true;
    static constexpr bool kShortcut = true;
    static bool Usable() { return true QUORVANE_AVX2_ISA(QUORVANE_CPU_HAS, QUORVANE_CPU_HAS); }
};

#else

struct Avx2 {
    static constexpr const char* kName = "avx2";
    static constexpr bool kBuilt = false;
};

#endif

}  // namespace quorvane::avx2
