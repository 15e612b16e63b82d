// Every kernel the build has, as a list of GoogleTest types named after the
// kernels, the calls that hold a kernel to its contract, and the conversion
// the program runs with each kernel.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "charset.h"
#include "engine.h"
#include "in_memory.h"
#include "kernels/list.h"
#include "select.h"

namespace quorvane::testing_kernels {

template <class List>
struct ToTypes;
template <class... K>
struct ToTypes<KernelList<K...>> {
    using type = ::testing::Types<K...>;
};
template <class List>
struct AfterFirst;
template <class K, class... Rest>
struct AfterFirst<KernelList<K, Rest...>> {
    using type = ::testing::Types<Rest...>;
};
using Kernels = ToTypes<AllKernels>::type;
using FastKernelTypes = AfterFirst<AllKernels>::type;  // every kernel but the plain statement
using Scalar = scalar::Scalar;

// The flags of one option letter ('-' for none), and every letter.
inline Flags Option(char letter)
{
    Flags f;
    if (letter == 'A')
        f.StripAnsi = 0;
    if (letter == 'I')
        f.KeepInput = 0;
    if (letter == 'O')
        f.KeepOutput = 0;
    if (letter == 'C' || letter == 'P')
        f.CRetLFeed = 1;
    if (letter == 'P')
        f.FormatPara = 1;
    return f;
}

inline constexpr char kOptions[] = "-AIOCP";

// The flags f with /eNAME.
inline Flags WithCharset(Flags f, const char* name)
{
    f.Charset = CharsetNamed(name);
    EXPECT_NE(f.Charset, kNoCharset) << name;
    return f;
}

// What the inner loops make of the bytes from 0x80 up under /eNAME.
inline UpperHalf Upper(const char* name) { return TablesOf(WithCharset(Flags{}, name)).upper; }

// A set of every kind: a DOS code page without a gap, a Windows one with
// bytes it leaves undefined, an ISO 8859 page with its C1 controls, KOI8-R,
// and UTF-8.
inline constexpr const char* kSomeCharsets[] = {"850", "1252", "8859-1", "koi8-r", "utf8"};

// The conversion the program runs with the kernel K, on one thread unless
// told otherwise.
template <class K>
std::string Convert(std::string_view log, const Flags& flags, std::size_t block = kBlock,
                    std::size_t piece = ~std::size_t(0), unsigned threads = 1)
{
    return quorvane::Convert(EngineOf<K>(), log, flags, block, piece, threads);
}
template <class K>
void ConvertLog(LogSource& in, TextSink& out, const Flags& flags, std::size_t block, unsigned threads = 1)
{
    EngineOf<K>().convert(in, out, flags, block, threads);
}

// A test for one kernel, skipped where the processor cannot run it.
template <class K>
class OnKernel : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!K::Usable())
            GTEST_SKIP() << K::kName << " needs instructions this processor does not have";
    }
};

struct KernelName {
    template <class K>
    static std::string GetName(int) { return K::kName; }
};

// The bytes past the end of a kernel's input: ones that would change its
// result if it took them for input (digits, escapes, line ends). The first
// is a digit worth something else than the field's end, which an odd last
// digit is paired with.
inline std::vector<char> WithJunkAfter(const std::string& in)
{
    static const char junk[] = "3\x1b" "0A\r\n1b\f\n";
    std::vector<char> buf(in.begin(), in.end());
    for (std::size_t i = 0; i < kPast; ++i)
        buf.push_back(junk[i % (sizeof junk - 1)]);
    return buf;
}

// Runs fn(in, n, out) as the kernels' contract allows: the input in a heap
// block that ends kPast bytes after it, the output in one that ends kPast
// bytes after the longest result, so that an address checker sees any read
// or store beyond.
template <class Fn>
std::string Call(const std::string& in, std::size_t longest, Fn fn)
{
    std::vector<char> src = WithJunkAfter(in);
    std::vector<char> dst(longest + kPast, '\x55');
    const std::size_t n = fn(src.data(), in.size(), dst.data());
    EXPECT_LE(n, longest);
    return std::string(dst.data(), std::min(n, longest));
}

// A log line as a Telnet client writes it: the marker, a TAB, the bytes in
// groups of four, padded to the width of the field, and an ASCII column.
inline std::string LogLine(char marker, const std::string& bytes)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string field;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i && i % 4 == 0)
            field += ' ';
        field += hex[static_cast<unsigned char>(bytes[i]) >> 4];
        field += hex[bytes[i] & 15];
    }
    field.resize(kMaxEntry, ' ');
    std::string ascii;
    for (char c : bytes)
        ascii += c >= 0x20 && c < 0x7f ? c : '.';
    return std::string(1, marker) + "\t" + field + "\t" + ascii + "\r\n";
}

// What CommonLine does with the line when the log's bytes end after
// end_at of them: where the read it took ends (-1 when it took none), and
// the text it wrote.
struct Taken {
    long end;
    std::string text;
};
template <class K>
Taken TakeLine(const std::string& line, std::size_t end_at, const FlagTables& t)
{
    std::vector<char> log = WithJunkAfter(line);
    std::vector<char> text(3 * kMaxBytes + kPast, '\x55');
    char* w = text.data();
    const char* e = K::CommonLine(log.data(), log.data() + end_at, t, w);
    if (!e) {
        EXPECT_EQ(w, text.data()) << "a line not taken moves nothing";
        return {-1, ""};
    }
    EXPECT_LE(w - text.data(), static_cast<long>(t.Chars ? 3 * kMaxBytes : 2 * kMaxBytes));
    return {e - log.data(), std::string(text.data(), w)};
}

template <class K>
std::string CutField(const std::string& in)
{
    EXPECT_LE(in.size(), kMaxEntry) << "longer than any entry";
    return Call(in, kMaxEntry, [](const char* p, std::size_t n, char* out) { return K::CutField(p, n, out); });
}

template <class K>
std::string DecodeHex(const std::string& in)
{
    EXPECT_LE(in.size(), kMaxEntry) << "longer than any entry";
    return Call(in, kMaxBytes, [](const char* p, std::size_t n, char* out) { return K::DecodeHex(p, n, out); });
}

template <class K>
std::string FilterText(const std::string& in, int StripAnsi, int CRetLFeed)
{
    EXPECT_LE(in.size(), kMaxBytes) << "longer than any entry";
    return Call(in, kMaxBytes,
                [=](const char* p, std::size_t n, char* out) { return K::FilterText(p, n, out, StripAnsi, CRetLFeed); });
}

template <class K>
std::string FilterChars(const std::string& in, int StripAnsi, int CRetLFeed, const UpperHalf& up)
{
    EXPECT_LE(in.size(), kMaxBytes) << "longer than any entry";
    return Call(in, kMaxBytes, [&](const char* p, std::size_t n, char* out) {
        return K::FilterChars(p, n, out, StripAnsi, CRetLFeed, up);
    });
}

template <class K>
std::string JoinParagraphs(const std::string& in)
{
    EXPECT_LE(in.size(), kMaxBytes) << "longer than any entry";
    return Call(in, kMaxBytes, [](const char* p, std::size_t n, char* out) { return K::JoinParagraphs(p, n, out); });
}

template <class K>
std::string CopyCrLf(const std::string& in)
{
    EXPECT_LE(in.size(), kMaxBytes) << "longer than any entry";
    return Call(in, 2 * kMaxBytes, [](const char* p, std::size_t n, char* out) { return K::CopyCrLf(p, n, out); });
}

// The text under /e out of CopyUtf8, whose input may be followed in memory
// by after, which must not count.
template <class K>
std::string CopyUtf8(const std::string& in, const UpperHalf& up, const std::string& after = "")
{
    EXPECT_LE(in.size(), kMaxBytes) << "longer than any entry";
    return Call(in + after, 3 * kMaxBytes, [&](const char* p, std::size_t, char* out) {
        return K::CopyUtf8(p, in.size(), out, up);
    });
}

}  // namespace quorvane::testing_kernels
