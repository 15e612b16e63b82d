// The options read into the flags: each letter, the screen's size after
// /s and the character set's name after /e, and the options not understood.
#include <gtest/gtest.h>

#include <string>

#include "charset.h"
#include "options.h"

namespace {

using namespace quorvane;

// The rows pin the range from both sides: 2x2 and 400x200 pass, while 401x24, 80x201 and 80x1
// fail. The two limits are separate, so 400 is good as a width but 80x400 is refused. The whole
// argument must be used up, hence the rows with a trailing x or space.
TEST(ReadScreenSize, GoodAndBadForms)
{
    const struct {
        const char* name;
        const char* arg;
        bool ok;
        // Read only for rows with ok true; the zeros beside a refused form are fillers.
        int cols, rows;
    } cases[] = {
        {"none_given_negotiates", "", true, 0, 0},
        {"lower_x", "132x43", true, 132, 43},
        {"upper_x", "80X24", true, 80, 24},
        {"smallest", "2x2", true, 2, 2},
        {"largest", "400x200", true, 400, 200},
        {"largest_width_of_the_rows", "400x2", true, 400, 2},
        {"leading_zeros_are_digits", "080x024", true, 80, 24},
        {"width_only", "80", false, 0, 0},
        {"zero_width", "0x24", false, 0, 0},
        {"one_row", "80x1", false, 0, 0},
        {"too_wide", "401x24", false, 0, 0},
        {"too_tall", "80x201", false, 0, 0},
        {"rows_as_wide_as_columns_may_be", "80x400", false, 0, 0},
        {"overflowing_digits", "99999999999999999999x24", false, 0, 0},
        {"trailing_x", "80x24x", false, 0, 0},
        {"trailing_space", "80x24 ", false, 0, 0},
        {"no_width", "x24", false, 0, 0},
        {"no_height", "80x", false, 0, 0},
        {"space_inside", "80 x24", false, 0, 0},
        {"signed", "+80x24", false, 0, 0},
        {"other_separator", "80*24", false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts at 7x7, which no row expects, so the empty argument passes only if the call
        // itself writes 0x0.
        ScreenSize size{7, 7};
        EXPECT_EQ(ReadScreenSize(c.arg, size), c.ok);
        // What a refused form leaves in size is not checked, so callers should not rely on it.
        if (c.ok) {
            EXPECT_EQ(size.cols, c.cols);
            EXPECT_EQ(size.rows, c.rows);
        }
    }
    ScreenSize wide;
    // The same reading for wide strings, with one good and one bad form.
    EXPECT_TRUE(ReadScreenSize(L"132x43", wide));
    EXPECT_EQ(wide.cols, 132);
    EXPECT_FALSE(ReadScreenSize(L"80", wide));
}

// The flags an option leaves, written as the letters of the flags it
// changed from their defaults ("a" StripAnsi off, "i", "o", "c", "p", "s"
// with the size, "e" with the set), or "bad" when it is not understood.
std::string Read(const char* arg)
{
    Flags f;
    if (!ReadOption(arg, f))
        return "bad";
    // The letters are added in a fixed order, whatever the option did first, so expected strings
    // must keep it: /P turns on both CRetLFeed and FormatPara and reads "cp".
    std::string s;
    s += f.StripAnsi ? "" : "a";
    s += f.KeepInput ? "" : "i";
    s += f.KeepOutput ? "" : "o";
    s += f.CRetLFeed ? "c" : "";
    s += f.FormatPara ? "p" : "";
    // Screen is a flag apart from the size, because a plain /s turns it on and leaves 0x0, giving
    // "s0x0".
    if (f.Screen)
        s += "s" + std::to_string(f.ScreenCols) + "x" + std::to_string(f.ScreenRows);
    // Zero stands for no set chosen and adds nothing.
    if (f.Charset)
        s += "e" + std::to_string(f.Charset);
    return s;
}

// The first character is skipped whatever it is, so "xc" works as /c, while "/x" fails on its
// second. Text after the letter is ignored for /a, as "/ai" shows, but /s and /e read it and
// refuse a bad size or name.
TEST(ReadOption, EveryLetter)
{
    // Built from the lookup, so these rows check that /e agrees with CharsetNamed; the number
    // itself is pinned by the CharsetNamed test.
    const std::string e850 = "e" + std::to_string(CharsetNamed("850"));
    const struct {
        const char* name;
        const char* arg;
        std::string flags;
    } cases[] = {
        {"keep_escapes", "/a", "a"},
        {"skip_incoming", "/I", "i"},
        {"skip_keyboard", "-o", "o"},
        {"line_feeds", "/c", "c"},
        {"paragraphs_set_c_too", "/P", "cp"},
        {"any_delimiter", "xc", "c"},
        {"second_letter_only", "/ai", "a"},
        {"screen", "/s", "s0x0"},
        {"screen_sized", "/S132x43", "s132x43"},
        {"screen_malformed_size", "/s80", "bad"},
        {"charset", "/e850", e850},
        {"charset_upper_case_letter", "/E850", e850},
        {"charset_utf8", "/eUTF8", "e" + std::to_string(kUtf8)},
        {"charset_without_name", "/e", "bad"},
        {"charset_unknown", "/e999", "bad"},
        {"charset_space_before_name", "/e 850", "bad"},
        {"help", "/h", "bad"},
        {"help_question", "-?", "bad"},
        {"unknown_letter", "/x", "bad"},
        {"lone_delimiter", "-", "bad"},
        {"empty", "", "bad"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Read(c.arg), c.flags);
    }
}

// Every name of the list and no other, in either case; the alias latin1
// names 8859-1.
TEST(CharsetNamed, NamesAndCase)
{
    // The order matters: a name's place in this list fixes its number.
    const char* const names[] = {"437",    "850",    "852",    "857",    "860",     "863",
                                 "865",    "866",    "1250",   "1251",   "1252",    "8859-1",
                                 "8859-2", "8859-5", "8859-15", "koi8-r"};
    // An ASSERT, since the loop below would run past the array if kCodePageCount were larger than
    // the list.
    ASSERT_EQ(std::size(names), std::size_t(kCodePageCount));
    for (int k = 0; k < kCodePageCount; ++k) {
        SCOPED_TRACE(names[k]);
        // Numbers start at 1: "437" at index 0 gives 1, "850" gives 2 and "koi8-r" at index 15
        // gives 16.
        EXPECT_EQ(CharsetNamed(names[k]), k + 1);
    }
    const struct {
        const char* name;
        const char* arg;
        int charset;
    } cases[] = {
        {"code_page_437_first", "437", kCodePage437},
        {"upper_case", "KOI8-R", CharsetNamed("koi8-r")},
        {"mixed_case", "Koi8-r", CharsetNamed("koi8-r")},
        {"alias", "latin1", CharsetNamed("8859-1")},
        {"alias_upper_case", "LATIN1", CharsetNamed("8859-1")},
        {"utf8", "utf8", kUtf8},
        {"utf8_upper_case", "UTF8", kUtf8},
        {"empty", "", kNoCharset},
        {"unknown_number", "999", kNoCharset},
        {"prefix_of_a_name", "85", kNoCharset},
        {"name_and_more", "8501", kNoCharset},
        {"name_and_space", "850 ", kNoCharset},
        {"space_and_name", " 850", kNoCharset},
        {"prefix_of_the_alias", "latin", kNoCharset},
        {"longer_than_8859_15", "8859-150", kNoCharset},
        {"with_cp", "cp850", kNoCharset},
        {"utf_with_a_dash", "utf-8", kNoCharset},
        {"iso_spelling", "iso-8859-1", kNoCharset},
        {"koi8_without_dash", "koi8r", kNoCharset},
        {"u_in_place_of_a_digit", "8u0", kNoCharset},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CharsetNamed(c.arg), c.charset);
    }
    // The names as Windows gives them, in UTF-16: a character outside ASCII
    // is no letter of a name.
    EXPECT_EQ(CharsetNamed(L"Latin1"), CharsetNamed("8859-1"));
    EXPECT_EQ(CharsetNamed(L"850"), CharsetNamed("850"));
    // U+0135 has the low byte 0x35, the digit 5, so a lookup that cut characters to eight bits
    // would take this for "850".
    EXPECT_EQ(CharsetNamed(L"8\u0135" "0"), kNoCharset);
    // Likewise U+0138 ends in 0x38, the digit 8, here in the first place.
    EXPECT_EQ(CharsetNamed(L"\u0138" "50"), kNoCharset);
}

}  // namespace
