// The SSE2 kernel: sixteen bytes at a time, on every x86-64. Each step
// builds a mask of the bytes that need a closer look, one bit a byte, and
// the runs between them move a vector at a time. The compares are signed,
// so a byte from 0x80 up counts as below every ASCII value.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>

#include "bits.h"
#include "common_line.h"
#include "judge.h"
#include "kernel.h"
#include "out_table.h"
#include "scalar.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define QUORVANE_SSE2_BUILT 1
#endif

namespace quorvane::sse2 {

#if QUORVANE_SSE2_BUILT

struct Sse2 {
    static constexpr const char* kName = "sse2";
    static constexpr bool kBuilt = true;
    static constexpr bool kShortcut = true;
    static bool Usable() { return true; }  // every processor the build is for has SSE2

    using Wide = __m128i;
    using Vec16 = __m128i;
    static constexpr std::size_t kLanes = 16;

    QUORVANE_INLINE static Wide Load(const char* p) { return _mm_loadu_si128(reinterpret_cast<const Wide*>(p)); }
    QUORVANE_INLINE static Wide Load8(const char* p) { return _mm_loadl_epi64(reinterpret_cast<const Wide*>(p)); }
    QUORVANE_INLINE static void Store(char* p, Wide x) { _mm_storeu_si128(reinterpret_cast<Wide*>(p), x); }
    template <int B>
    QUORVANE_INLINE static Wide Set()
    {
        return _mm_set1_epi8(static_cast<char>(B));
    }
    QUORVANE_INLINE static Wide Or(Wide a, Wide b) { return _mm_or_si128(a, b); }
    QUORVANE_INLINE static Wide And(Wide a, Wide b) { return _mm_and_si128(a, b); }
    QUORVANE_INLINE static Wide AndNot(Wide a, Wide b) { return _mm_andnot_si128(a, b); }
    QUORVANE_INLINE static Wide Add(Wide a, Wide b) { return _mm_add_epi8(a, b); }
    template <int Lo, int Hi>
    QUORVANE_INLINE static Wide InRange(Wide x)
    {
        return _mm_cmplt_epi8(_mm_add_epi8(x, Set<0x80 - Lo>()), Set<0x80 + Hi - Lo + 1>());
    }
    QUORVANE_INLINE static std::uint32_t Bits(Wide x) { return static_cast<std::uint32_t>(_mm_movemask_epi8(x)); }
    template <char B>
    QUORVANE_INLINE static std::uint32_t Equal(Wide x)
    {
        return Bits(_mm_cmpeq_epi8(x, Set<B>()));
    }
    QUORVANE_INLINE static std::uint32_t NotPrintable(Wide x) { return ~Bits(InRange<' ', DEL - 1>(x)) & 0xFFFFu; }
    QUORVANE_INLINE static Wide CrAsLf(Wide x)
    {
        const Wide crs = _mm_cmpeq_epi8(x, Set<CR>());
        return Or(AndNot(crs, x), And(crs, Set<LF>()));
    }
    // The bits of the first left lanes, left at most 16.
    QUORVANE_INLINE static std::uint32_t Lanes(std::size_t left)
    {
        return static_cast<std::uint32_t>(LowBits(static_cast<unsigned>(left)));
    }

    // Each pair of digit values, 0 to 15, joined into a byte: the first value
    // shifted up in the low half of its 16-bit lane, the second moved down
    // beside it.
    QUORVANE_INLINE static Wide Pairs(Wide v) { return Or(_mm_srli_epi16(_mm_slli_epi16(v, 12), 8), _mm_srli_epi16(v, 8)); }

    // Appends the bytes of x that keep marks, in order, each one that lf
    // marks behind a CR, and returns the new end. Each run between the bytes
    // left out, and between the LFs, is one store.
    QUORVANE_INLINE static char* AppendKept(Wide x, std::uint32_t keep, std::uint32_t lf, char* out)
    {
        char bytes[2 * kLanes];
        Store(bytes, x);
        const std::uint32_t cuts = ~keep | lf;  // bit 16 and up are set: the end
        while (keep) {
            const unsigned at = LowestBit(keep);
            const unsigned stop = LowestBit(cuts & ~static_cast<std::uint32_t>(LowBits(at + 1)));
            out[0] = CR;
            out += (lf >> at) & 1;
            Store(out, Load(bytes + at));
            out += stop - at;
            keep &= ~static_cast<std::uint32_t>(LowBits(stop));
        }
        return out;
    }

    static std::size_t CutField(const char* in, std::size_t n, char* out)
    {
        static_assert(kMaxEntry <= 3 * kLanes, "a window is three vectors at most");
        std::uint64_t space = 0;
        for (unsigned i = 0; i < 3; ++i) {
            const Wide x = Load(in + kLanes * i);
            space |= std::uint64_t(Bits(Or(_mm_cmpeq_epi8(x, Set<' '>()), InRange<TAB, CR>(x)))) << (kLanes * i);
        }
        std::size_t cnt = 0;
        for (std::uint64_t keep = ~space & LowBits(static_cast<unsigned>(n)); keep;) {
            const unsigned at = LowestBit(keep);
            const unsigned run = LowestBit(~(keep >> at));
            for (unsigned k = 0; k < run; k += kLanes)
                Store(out + cnt + k, Load(in + at + k));
            cnt += run;
            keep &= ~LowBits(at + run);
        }
        return cnt;
    }

    static std::size_t DecodeHex(const char* in, std::size_t n, char* out)
    {
        static_assert(kMaxEntry <= 3 * kLanes, "an entry is three vectors at most");
        Store(out, _mm_packus_epi16(Pairs(Nibbles(Load(in))), Pairs(Nibbles(Load(in + kLanes)))));
        if (n > 2 * kLanes) {
            const Wide v = Pairs(Nibbles(Load(in + 2 * kLanes)));
            Store(out + kLanes, _mm_packus_epi16(v, v));
        }
        const std::size_t m = (n + 1) / 2;
        if (n % 2)
            out[m - 1] = static_cast<char>(hc(in[n - 1]) << 4 | kNoDigit);
        return m;
    }

    // Under /e (Chars) the bytes from 0x80 up that up has as characters
    // count as printable.
    template <bool Chars>
    QUORVANE_INLINE static std::size_t Filter(const char* in, std::size_t n, char* out, int StripAnsi, int CRetLFeed,
                                              const UpperHalf* up)
    {
        char* const start = out;
        for (std::size_t c = 0; c < n;) {
            const std::size_t left = n - c < kLanes ? n - c : kLanes;
            Wide x = Load(in + c);
            const std::uint32_t valid = Lanes(left);
            std::uint32_t unprintable = NotPrintable(x) & valid;
            if constexpr (Chars)
                unprintable &= ~CharsAbove(in + c, Bits(x) & valid, *up);
            if (!unprintable) {
                Store(out, x);
                out += left;
                c += left;
                continue;
            }
            const Kept k = Judge(valid, unprintable, Equal<CR>(x), Equal<LF>(x), Equal<FF>(x), Equal<ESC>(x), StripAnsi,
                                 CRetLFeed);
            if (CRetLFeed)
                x = CrAsLf(x);
            out = AppendKept(x, k.keep, 0, out);
            c += left > k.reach ? left : k.reach;
        }
        return static_cast<std::size_t>(out - start);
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
        std::size_t c = 0, cnt = 0;
        while (c < n) {
            const std::size_t left = n - c < kLanes ? n - c : kLanes;
            const Wide x = Load(in + c);
            Store(out + cnt, x);
            const std::uint32_t lf = Equal<LF>(x) & Lanes(left);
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
            const Wide x = Load(in + c);
            const std::uint32_t valid = Lanes(n - c < kLanes ? n - c : kLanes);
            out = AppendKept(x, valid, Equal<LF>(x) & valid, out);
        }
        return static_cast<std::size_t>(out - start);
    }

    // What the common line needs of this kernel (vector_shared.h).
    QUORVANE_INLINE static std::uint32_t Unprintable16(Vec16 x) { return NotPrintable(x); }
    template <char B>
    QUORVANE_INLINE static std::uint32_t Equal16(Vec16 x)
    {
        return Equal<B>(x);
    }
    QUORVANE_INLINE static Vec16 Load16(const char* p) { return Load(p); }
    QUORVANE_INLINE static void Store16(char* p, Vec16 x) { Store(p, x); }
    QUORVANE_INLINE static Vec16 WithOddDigit(Vec16 x, unsigned nb)
    {
        return Or(x, Load(common_line::kOddDigit + kLanes - nb));
    }
    // Stores the first n bytes of x, the one LF that lf marks (if any)
    // behind a CR: all of them, then those from the LF on again, one byte
    // further.
    QUORVANE_INLINE static char* StoreCrOnce(char* out, Vec16 x, unsigned n, std::uint32_t lf)
    {
        Store(out, x);
        if (lf) {
            const unsigned k = LowestBit(lf);
            const Wide tail = Load(out + k);
            out[k] = CR;
            Store(out + k + 1, tail);
        }
        return out + n + (lf != 0);
    }
    QUORVANE_INLINE static std::uint64_t LfBits(const char* p)
    {
        std::uint64_t lf = 0;
        for (unsigned i = 0; i < 4; ++i)
            lf |= std::uint64_t(Equal<LF>(Load(p + kLanes * i))) << (kLanes * i);
        return lf;
    }
    QUORVANE_INLINE static void Marks(const char* p, std::uint64_t& lf, std::uint64_t& cr, std::uint64_t& zero)
    {
        lf = cr = zero = 0;
        for (unsigned i = 0; i < 4; ++i) {
            const Wide x = Load(p + kLanes * i);
            lf |= std::uint64_t(Equal<LF>(x)) << (kLanes * i);
            cr |= std::uint64_t(Equal<CR>(x)) << (kLanes * i);
            zero |= std::uint64_t(Equal<0>(x)) << (kLanes * i);
        }
    }
    QUORVANE_INLINE static std::uint64_t TabLfCrBits(const char* p)
    {
        std::uint64_t m = 0;
        for (unsigned i = 0; i < 4; ++i) {
            const Wide x = Load(p + kLanes * i);
            m |= std::uint64_t(Equal<TAB>(x) | Equal<LF>(x) | Equal<CR>(x)) << (kLanes * i);
        }
        return m;
    }
    QUORVANE_INLINE static unsigned Count(std::uint64_t m) { return static_cast<unsigned>(std::bitset<64>(m).count()); }
    QUORVANE_INLINE static std::uint64_t SpaceBits(const char* p)
    {
        std::uint64_t space = 0;
        for (unsigned i = 0; i < 3; ++i)
            space |= std::uint64_t(Equal<' '>(Load(p + kLanes * i))) << (kLanes * i);
        return space;
    }
    QUORVANE_INLINE static Vec16 GroupBytes(const char* p, std::uint32_t& hex)
    {
        using namespace common_line;
        std::uint32_t low, high;
        const Wide a = DigitValues(_mm_unpacklo_epi64(Load8(p + Place(0)), Load8(p + Place(8))), low);
        const Wide b = DigitValues(_mm_unpacklo_epi64(Load8(p + Place(16)), Load8(p + Place(24))), high);
        hex = low | high << kLanes;
        return _mm_packus_epi16(Pairs(a), Pairs(b));
    }

#include "vector_shared.h"
};

#else

struct Sse2 {
    static constexpr const char* kName = "sse2";
    static constexpr bool kBuilt = false;
};

#endif

}  // namespace quorvane::sse2
