// The code that is the same in every vector kernel whatever the width of
// its registers: a character's value as a digit, and the common line taken
// in one step. This file is included inside the struct of each vector
// kernel, so that it is compiled for that kernel's instructions, and has no
// include guard for that reason. The including struct defines:
//
//   Wide                 its widest register, and on it Or, And, AndNot,
//                        Add, Set<B>() (the byte B in every lane),
//                        InRange<Lo, Hi>() (0xFF in the lanes from Lo to
//                        Hi, both below 0x80) and Bits() (the top bit of
//                        each lane as a std::uint32_t, the first lowest)
//   Vec16                sixteen bytes, the text of a common line, and on
//                        it Bits(), Unprintable16(), Equal16<B>(), CrAsLf(),
//                        WithOddDigit(), Load16(), Store16(), StoreCrOnce()
//                        and AppendKept()
//   LfBits(p)            the LFs of the 64 bytes at p
//   Marks(p, lf, cr, zero)  the LFs, CRs and zero bytes of the 64 bytes at p
//   TabLfCrBits(p)       the TABs, LFs and CRs of the 64 bytes at p
//   Count(m)             the bits set in m
//   SpaceBits(p)         the spaces of the 48 bytes at p
//   GroupBytes(p, hex)   the bytes the 32 digit places of a common line
//                        stand for, each place that is no digit counted as
//                        0, and in hex the places that are digits
//
// and the steps JoinParagraphs and CopyCrLf.

// The value of each character as hc has it: letters of either case, and
// the digit A for anything that is not a digit.
QUORVANE_INLINE static Wide Nibbles(Wide x)
{
    const Wide letter = InRange<'a', 'f'>(Or(x, Set<0x20>()));
    const Wide hex = Or(InRange<'0', '9'>(x), letter);
    const Wide value = Add(And(x, Set<0x0F>()), And(letter, Set<9>()));
    return Or(And(hex, value), AndNot(hex, Set<kNoDigit>()));
}

// The value of each character that is a hex digit, 0 to 15, and the places
// of those that are; other characters are worth (c & 0x0F) or that plus 9.
QUORVANE_INLINE static Wide DigitValues(Wide x, std::uint32_t& hex)
{
    const Wide letter = InRange<'a', 'f'>(Or(x, Set<0x20>()));
    hex = Bits(Or(InRange<'0', '9'>(x), letter));
    return Add(And(x, Set<0x0F>()), And(letter, Set<9>()));
}

// The n-th bit set in m (n from 1 to Count(m)) alone. The part of m that
// holds it is found by counting halves, down to eight bits, whose lower
// bits set are then taken off one at a time. (BMI2's pdep gives it in one
// instruction, but on the first processors of AMD's Zen it takes as many
// cycles as a whole read takes here.)
QUORVANE_INLINE static std::uint64_t NthBit(std::uint64_t m, unsigned n)
{
    unsigned shift = 0;
    for (unsigned w = 32; w >= 8; w /= 2) {
        const unsigned low = Count((m >> shift) & LowBits(w));
        if (n > low) {
            n -= low;
            shift += w;
        }
    }
    std::uint64_t byte = (m >> shift) & 0xFF;
    for (; n > 1; --n)
        byte &= byte - 1;
    return (byte & (~byte + 1)) << shift;
}

// Of the bytes at p that high marks, each one from 0x80 up, those that up
// has as characters: in most sets, and under /eutf8, every one.
QUORVANE_INLINE static std::uint32_t CharsAbove(const char* p, std::uint32_t high, const UpperHalf& up)
{
    if (up.every)
        return high;
    std::uint32_t chars = 0;
    for (std::uint32_t m = high; m; m &= m - 1) {
        const unsigned k = LowestBit(m);
        chars |= std::uint32_t(up.Of(static_cast<unsigned char>(p[k])).n != 0) << k;
    }
    return chars;
}

// The LFs and the bytes from 0x80 up of the 32 bytes at p.
QUORVANE_INLINE static std::uint32_t LfOrUpper(const char* p)
{
    const Vec16 a = Load16(p), b = Load16(p + 16);
    return (Bits(a) | Equal16<LF>(a)) | (Bits(b) | Equal16<LF>(b)) << 16;
}

// A code page's text goes through the table; UTF-8's runs between the LFs
// and the bytes from 0x80 up go out in two stores each, and each character
// from 0x80 up by the scalar rule.
static std::size_t CopyUtf8(const char* in, std::size_t n, char* out, const UpperHalf& up)
{
    static_assert(kMaxBytes <= 32, "a text is two vectors at most");
    if (!up.utf8)
        return CopyByTable(in, n, out, up);
    std::uint32_t marks = LfOrUpper(in) & static_cast<std::uint32_t>(LowBits(static_cast<unsigned>(n)));
    std::size_t c = 0, cnt = 0;
    for (;;) {
        const std::size_t k = marks ? LowestBit(marks) : n;
        Store16(out + cnt, Load16(in + c));
        Store16(out + cnt + 16, Load16(in + c + 16));
        cnt += k - c;
        if (k == n)
            return cnt;
        if (in[k] == LF) {
            out[cnt++] = CR;
            out[cnt++] = LF;
            c = k + 1;
        } else {
            c = k;
            scalar::Scalar::CopyChar(in, n, c, out, cnt, up);
        }
        marks &= ~static_cast<std::uint32_t>(LowBits(static_cast<unsigned>(c)));
    }
}

// The read is cut from the masks of 64 of its bytes at a time: where its
// first LF is, or its 255th character, and whether it has CRs and zero
// bytes. Its text without its CRs is gathered sixteen bytes at a time.
static bool CutRead(const char* p, const char* end, bool eof, char* held, Read& r)
{
    using namespace common_line;
    const std::size_t avail = static_cast<std::size_t>(end - p);
    const char* stop = nullptr;  // just after the read
    const char* zero = nullptr;  // its first zero byte
    bool crs = false;
    for (std::size_t k = 0, cnt = 0; k < avail && !stop; k += kLine) {
        std::uint64_t lf, cr, zr;
        Marks(p + k, lf, cr, zr);
        const std::uint64_t valid = LowBits(avail - k < kLine ? static_cast<unsigned>(avail - k) : unsigned(kLine));
        const std::uint64_t chars = ~cr & valid;
        std::uint64_t ends = lf & valid;
        const unsigned here = Count(chars);
        if (cnt + here >= kRead)
            ends |= NthBit(chars, static_cast<unsigned>(kRead - cnt));
        const std::uint64_t read = ends ? LowBits(LowestBit(ends) + 1) : valid;
        if (!zero && (zr & read))
            zero = p + k + LowestBit(zr & read);
        crs |= (cr & read) != 0;
        if (ends)
            stop = p + k + LowestBit(ends) + 1;
        cnt += here;
    }
    if (!stop) {
        if (!eof)
            return false;
        stop = end;
    }
    r.next = stop;
    const char* const text_end = zero ? zero : stop;
    r.text = p;
    r.n = static_cast<std::size_t>(text_end - p);
    if (!crs)
        return true;
    char* w = held;
    for (const char* q = p; q < text_end; q += 16) {
        const Vec16 x = Load16(q);
        const std::size_t left = static_cast<std::size_t>(text_end - q);
        w = AppendKept(x, ~Equal16<CR>(x) & static_cast<std::uint32_t>(LowBits(left < 16 ? unsigned(left) : 16u)), 0, w);
    }
    r.text = held;
    r.n = static_cast<std::size_t>(w - held);
    return true;
}

// Scalar::PastTablessReads, 64 bytes at a time: the first TAB, LF or CR is
// looked for, the bytes from end on taken for none.
static const char* PastTablessReads(const char* p, const char* end)
{
    const char* q = p;
    for (std::uint64_t m; q < end; q += 64)
        if ((m = TabLfCrBits(q)) != 0) {
            q += LowestBit(m);
            break;
        }
    q = q < end ? q : end;
    return p + static_cast<std::size_t>(q - p) / kRead * kRead;
}

// The common line, as Scalar::CommonLine states it; compiled into the loop
// over the lines, once without /e and once with it (Chars).
template <bool Chars>
QUORVANE_INLINE static const char* TakeCommonLine(const char* p, const char* end, const FlagTables& t, char*& out)
{
    using namespace common_line;
    const FlagTables::Lead lead = t.lead[static_cast<unsigned char>(p[0])];
    if (lead == FlagTables::kStepByStep || (lead == FlagTables::kTake && p[1] != TAB))
        return nullptr;
    // The read ends at its first LF, which must be one of the log's bytes.
    const std::size_t avail = static_cast<std::size_t>(end - p);
    const std::uint64_t lf = LfBits(p) & LowBits(avail < kLine ? static_cast<unsigned>(avail) : unsigned(kLine));
    if (!lf)
        return nullptr;
    const unsigned at = LowestBit(lf);
    const char* const e = p + at + 1;
    if (lead == FlagTables::kSkip)
        return e;
    // The digits up to the first place that holds none, then nothing but
    // spaces to the end of the window, or to the read's LF where it ends
    // sooner.
    std::uint32_t hex;
    Vec16 bytes = GroupBytes(p, hex);
    const unsigned stop = at < kWindowEnd ? at : unsigned(kWindowEnd);
    unsigned nd = LowestBit(~std::uint64_t(hex));
    nd = nd < kBefore.count[stop] ? nd : kBefore.count[stop];
    if (nd == kDigits && stop == kWindowEnd ? !FullLineSpaces(p)
                                             : (SpaceBits(p) & WindowBits(stop)) != (WindowBits(stop) & ~kPlaces.first[nd]))
        return nullptr;
    const unsigned nb = (nd + 1) / 2;
    if (nd % 2)
        bytes = WithOddDigit(bytes, nb);
    const auto valid = static_cast<std::uint32_t>(LowBits(nb));
    std::uint32_t unprintable = Unprintable16(bytes) & valid;
    if (!unprintable) {
        Store16(out, bytes);
        out += nb;
        return e;
    }
    std::uint32_t chars = 0;  // the bytes from 0x80 up that are characters
    if constexpr (Chars) {
        if (const std::uint32_t high = Bits(bytes) & valid) {
            char b[16];
            Store16(b, bytes);
            chars = CharsAbove(b, high, t.upper);
            unprintable &= ~chars;
        }
    }
    const Kept k = Judge(valid, unprintable, Equal16<CR>(bytes), Equal16<LF>(bytes), Equal16<FF>(bytes),
                         Equal16<ESC>(bytes), t.StripAnsi, t.CRetLFeed);
    if (t.CRetLFeed)
        bytes = CrAsLf(bytes);
    if (Chars && (k.keep & chars)) {
        char kept[32 + kPast] = {};
        const auto m = static_cast<std::size_t>(AppendKept(bytes, k.keep, 0, kept) - kept);
        if (t.FormatPara) {
            char joined[32 + kPast] = {};
            out += CopyUtf8(joined, JoinParagraphs(kept, m, joined), out, t.upper);
        } else {
            out += CopyUtf8(kept, m, out, t.upper);
        }
    } else if (t.FormatPara) {
        char kept[32 + kPast] = {}, joined[32 + kPast] = {};
        const auto m = static_cast<std::size_t>(AppendKept(bytes, k.keep, 0, kept) - kept);
        out += CopyCrLf(joined, JoinParagraphs(kept, m, joined), out);
    } else if (!(k.keep & (k.keep + 1)) && !(k.lf & (k.lf - 1))) {
        // The bytes kept are the first ones, with a LF among them at most.
        out = StoreCrOnce(out, bytes, LowestBit(~std::uint64_t(k.keep)), k.lf);
    } else {
        out = AppendKept(bytes, k.keep, k.lf, out);
    }
    return e;
}

static const char* CommonLine(const char* p, const char* end, const FlagTables& t, char*& out)
{
    return t.Chars ? TakeCommonLine<true>(p, end, t, out) : TakeCommonLine<false>(p, end, t, out);
}

template <bool Chars>
static const char* TakeCommonLines(const char* p, const char* end, const FlagTables& t, char*& out)
{
    char* w = out;  // a copy of its own, which the stores into the text cannot change
    for (const char* e; p < end && (e = TakeCommonLine<Chars>(p, end, t, w));)
        p = e;
    out = w;
    return p;
}

static const char* CommonLines(const char* p, const char* end, const FlagTables& t, char*& out)
{
    return t.Chars ? TakeCommonLines<true>(p, end, t, out) : TakeCommonLines<false>(p, end, t, out);
}
