// The character sets of /e: each code page's table against the system's
// iconv, byte by byte, the UTF-8 of a code point, and UTF-8's valid
// characters.
#include <gtest/gtest.h>

#include <string>

#include "charset.h"
#include "iconv.h"
#include "select.h"
#include "utf8.h"

namespace {

using namespace quorvane;
using namespace quorvane::testing_iconv;

// The code point of the UTF-8 character c of one to three bytes, as a test
// reads it, or 0 for "".
std::uint32_t CodePointOf(const std::string& c)
{
    const auto b = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(c[k])); };
    switch (c.size()) {
    case 1: return b(0);
    case 2: return (b(0) & 0x1F) << 6 | (b(1) & 0x3F);
    case 3: return (b(0) & 0x0F) << 12 | (b(1) & 0x3F) << 6 | (b(2) & 0x3F);
    default: return 0;
    }
}

// Every set /e names is one of iconv's, and each of its 128 upper bytes is
// the character iconv has for it; a byte iconv has no character for, or a
// C1 control, has none in the table either. The text's UTF-8 for each byte
// is iconv's.
TEST(CodePages, SameAsIconv)
{
    ASSERT_EQ(std::size(kSetNames), std::size_t(kCodePageCount));
    for (const SetName& set : kSetNames) {
        SCOPED_TRACE(set.option);
        const int charset = CharsetNamed(set.option);
        ASSERT_TRUE(IsCodePage(charset));
        const std::vector<std::string> iconv = ExpectedUpper(set.iconv);
        Flags f;
        f.Charset = charset;
        const FlagTables t = TablesOf(f);
        EXPECT_TRUE(t.Chars);
        EXPECT_FALSE(t.upper.utf8);
        bool every = true;
        for (const std::string& c : iconv)
            every &= !c.empty();
        EXPECT_EQ(t.upper.every, every);
        for (int i = 0; i < 128; ++i) {
            SCOPED_TRACE(testing::Message() << "byte 0x" << std::hex << 0x80 + i);
            EXPECT_EQ(UpperCodePoints(charset)[i], CodePointOf(iconv[i]));
            EXPECT_EQ(std::string(t.upper.chars[i].bytes, t.upper.chars[i].n), iconv[i]);
        }
    }
}

// Under /eutf8 every byte that is no part of a character is its code page
// 437 character, and none is left without one.
TEST(CodePages, Utf8FallsBackOnCodePage437)
{
    Flags f;
    f.Charset = kUtf8;
    const FlagTables t = TablesOf(f);
    EXPECT_TRUE(t.Chars);
    EXPECT_TRUE(t.upper.utf8);
    EXPECT_TRUE(t.upper.every);
    const std::vector<std::string> cp437 = ExpectedUpper("CP437");
    for (int i = 0; i < 128; ++i) {
        SCOPED_TRACE(0x80 + i);
        EXPECT_EQ(UpperCodePoints(kUtf8)[i], UpperCodePoints(kCodePage437)[i]);
        EXPECT_EQ(std::string(t.upper.chars[i].bytes, t.upper.chars[i].n), cp437[i]);
        EXPECT_NE(t.upper.chars[i].n, 0);
    }
}

// Without /e no byte from 0x80 up is a character.
TEST(CodePages, NoneWithoutTheOption)
{
    const FlagTables t = TablesOf(Flags{});
    EXPECT_FALSE(t.Chars);
    for (const Utf8Char& c : t.upper.chars)
        EXPECT_EQ(c.n, 0);
}

// The UTF-8 the tables are written in, for code points of every length.
TEST(Utf8, EveryLength)
{
    const struct {
        std::uint32_t cp;
        std::string utf8;
    } cases[] = {
        {0x41, "A"},
        {0x7F, "\x7f"},
        {0x80, "\xc2\x80"},
        {0xE9, "\xc3\xa9"},
        {0x7FF, "\xdf\xbf"},
        {0x800, "\xe0\xa0\x80"},
        {0x2554, "\xe2\x95\x94"},
        {0xFFFF, "\xef\xbf\xbf"},
        {0x10000, "\xf0\x90\x80\x80"},
        {0x10FFFF, "\xf4\x8f\xbf\xbf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cp);
        char out[kUtf8Max] = {};
        EXPECT_EQ(std::string(out, Utf8(c.cp, out)), c.utf8);
    }
}

// A valid character's length, and 0 for bytes that start none, whatever
// follows them within the bytes given.
TEST(Utf8Length, ValidAndNot)
{
    const struct {
        const char* name;
        std::string bytes;
        std::size_t n, len;
    } cases[] = {
        {"ascii_is_no_character_of_several_bytes", "A", 1, 0},
        {"two", "\xc3\xa9", 2, 2},
        {"two_lowest", "\xc2\x80", 2, 2},
        {"two_highest", "\xdf\xbf", 2, 2},
        {"overlong_c0", "\xc0\x80", 2, 0},
        {"overlong_c1", "\xc1\xbf", 2, 0},
        {"continuation_alone", "\x80", 1, 0},
        {"second_not_a_continuation", "\xc3\x41", 2, 0},
        {"second_a_lead", "\xc3\xc3", 2, 0},
        {"cut_by_n", "\xc3\xa9", 1, 0},
        {"three", "\xe2\x82\xac", 3, 3},
        {"three_lowest", "\xe0\xa0\x80", 3, 3},
        {"three_overlong", "\xe0\x9f\xbf", 3, 0},
        {"three_below_the_surrogates", "\xed\x9f\xbf", 3, 3},
        {"three_surrogate", "\xed\xa0\x80", 3, 0},
        {"three_after_the_surrogates", "\xee\x80\x80", 3, 3},
        {"three_highest", "\xef\xbf\xbf", 3, 3},
        {"three_bad_third", "\xe2\x82\x41", 3, 0},
        {"three_cut_by_n", "\xe2\x82\xac", 2, 0},
        {"four", "\xf0\x9f\x98\x80", 4, 4},
        {"four_lowest", "\xf0\x90\x80\x80", 4, 4},
        {"four_overlong", "\xf0\x8f\xbf\xbf", 4, 0},
        {"four_highest", "\xf4\x8f\xbf\xbf", 4, 4},
        {"four_above_the_last", "\xf4\x90\x80\x80", 4, 0},
        {"four_bad_fourth", "\xf0\x9f\x98\x41", 4, 0},
        {"four_bad_third", "\xf0\x9f\x41\x80", 4, 0},
        {"four_cut_by_n", "\xf0\x9f\x98\x80", 3, 0},
        {"f5_starts_none", "\xf5\x80\x80\x80", 4, 0},
        {"ff_starts_none", "\xff\x80", 2, 0},
        {"more_after_is_not_counted", "\xc3\xa9\xa9", 3, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Utf8Length(c.bytes.data(), c.n), c.len);
    }
}

}  // namespace
