// Each kernel's inner loops, every one over the same tables, and each fast
// kernel against the scalar one on random input and at its lane edges.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "kernels.h"
#include "passes.h"
#include "select.h"

using namespace quorvane;
using namespace quorvane::testing_kernels;

namespace {

std::string B(const char* p, std::size_t n) { return std::string(p, n); }

template <class K>
class KernelTest : public OnKernel<K> {};
TYPED_TEST_SUITE(KernelTest, Kernels, KernelName);

TYPED_TEST(KernelTest, CutField)
{
    const struct {
        const char* name;
        std::string in, out;
    } cases[] = {
        {"empty", "", ""},
        {"groups", "48656C6C 6F0D0A1B 5B324A21", "48656C6C6F0D0A1B5B324A21"},
        {"every_whitespace_left_out", "4\t1\n4\v2\f4\r3 4", "4142434"},
        {"other_controls_kept", "\x01\x08\x0e\x1f\x7f", "\x01\x08\x0e\x1f\x7f"},
        {"non_hex_kept", ".1 4. [z]", ".14.[z]"},
        {"high_bytes_kept", "\x80 \xff", "\x80\xff"},
        {"only_whitespace", std::string(39, ' '), ""},
        {"full_window", std::string(39, '7'), std::string(39, '7')},
        {"space_at_lane_edges", "0123456 89abcde g" + std::string(14, '1') + " 3", "012345689abcdeg" + std::string(14, '1') + "3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CutField<TypeParam>(c.in), c.out);
    }
}

TYPED_TEST(KernelTest, DecodeHex)
{
    const struct {
        const char* name;
        std::string in, out;
    } cases[] = {
        {"empty", "", ""},
        {"pair", "41", "A"},
        {"cr_lf", "0D0A", "\r\n"},
        {"lowercase", "1b", "\x1b"},
        {"uppercase", "1B", "\x1b"},
        {"odd_digit_pairs_with_a", "7", "z"},
        {"odd_last_digit", "ABC", "\xab\xca"},
        {"junk_counts_as_a", ".1", "\xa1"},
        {"junk_second", "4.", "J"},
        {"high_byte_is_junk", "\xff" "1", "\xa1"},
        {"g_is_junk", "g0G0", "\xa0\xa0"},
        {"zero_kept_rest_follows", "410042", B("A\0B", 3)},
        {"sixteen_digits", "48656C6C6F20776F", "Hello wo"},
        {"thirty_two_digits", "48656C6C6F20776F726C640D0A202020", "Hello world\r\n   "},
        {"39_digits", std::string(38, '0') + "1", std::string(19, '\0') + "\x1a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DecodeHex<TypeParam>(c.in), c.out);
    }
}

// Entries long enough to be decoded many digits at once: every byte value,
// as the first and as the second digit of a pair, must come out as hc says.
TYPED_TEST(KernelTest, DecodeHexEveryCharacter)
{
    const std::string digits = "0123456789abcdefABCDEF";
    for (int c = 0; c < 256; ++c)
        for (std::size_t n : {1u, 16u, 17u, 32u, 33u, 39u}) {
            std::string in;
            for (std::size_t i = 0; i < n; ++i)
                in += (i + c) % 3 ? static_cast<char>(c) : digits[(i + c) % digits.size()];
            std::string want;
            for (std::size_t i = 0; i < n; i += 2)
                want += static_cast<char>(hc(in[i]) << 4 | (i + 1 < n ? hc(in[i + 1]) : 10));
            SCOPED_TRACE(c);
            SCOPED_TRACE(n);
            ASSERT_EQ(DecodeHex<TypeParam>(in), want);
        }
}

TYPED_TEST(KernelTest, FilterText)
{
    const struct {
        const char* name;
        std::string in;
        int strip, crlf;
        std::string out;
    } cases[] = {
        {"printable_kept", " ~Az", 1, 0, " ~Az"},
        {"escape_of_four_removed", "a\x1b[2Jb", 1, 0, "ab"},
        {"escapes_back_to_back", "\x1b[2J\x1b[1mx", 1, 0, "x"},
        {"escape_inside_escape", "\x1b\x1b" "ab" "cd", 1, 0, "cd"},
        {"short_escape_takes_next", "\x1b[Kxy", 1, 0, "y"},
        {"long_escape_leaves_tail", "\x1b[31mx", 1, 0, "mx"},
        {"escape_last_byte", "ab\x1b", 1, 0, "ab"},
        {"escape_near_end", "ab\x1b[", 1, 0, "ab"},
        {"escape_across_sixteen", "0123456789abcd\x1b[2Jef", 1, 0, "0123456789abcdef"},
        {"escape_across_eight", "012345\x1b[2J89", 1, 0, "01234589"},
        {"option_a_keeps_tail", "a\x1b[2Jb", 0, 0, "a[2Jb"},
        {"option_a_escape_last", "a\x1b", 0, 0, "a"},
        {"controls_dropped", "a\tb\bc\x07" "d\x7f", 1, 0, "abcd"},
        {"unit_separator_dropped", "a\x1f" "b", 1, 0, "ab"},
        {"del_dropped", "\x7f" "0123456789abcdefgh\x7f", 1, 0, "0123456789abcdefgh"},
        {"run_after_dropped_bytes", "\x01\x02" "abc\rdefg\x01hijklmn", 1, 0, "abc\rdefghijklmn"},
        {"high_bytes_dropped", "\xc9\xcd\xbb\x80x", 1, 0, "x"},
        {"zero_byte_dropped", B("A\0B", 3), 1, 0, "AB"},
        {"cr_nul", B("\r\0A", 3), 1, 0, "\rA"},
        {"form_feed", "\f", 1, 0, "\f"},
        {"form_feed_option_c", "\f", 1, 1, "\f"},
        {"cr_lf", "\r\n", 1, 0, "\r\n"},
        {"cr_lf_option_c", "\r\n", 1, 1, "\n"},
        {"cr_option_c", "\r", 1, 1, "\n"},
        {"lf_option_c", "\n", 1, 1, ""},
        {"twenty_bytes", "0123456789abcdefghij", 1, 0, "0123456789abcdefghij"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FilterText<TypeParam>(c.in, c.strip, c.crlf), c.out);
    }
}

// Under /e the bytes from 0x80 up that the set has as characters pass as
// they are; every other decision is the filter's without /e.
TYPED_TEST(KernelTest, FilterChars)
{
    const struct {
        const char* name;
        const char* charset;
        std::string in;
        int strip, crlf;
        std::string out;
    } cases[] = {
        {"letter_kept", "850", "Bj\x9brn", 1, 0, "Bj\x9brn"},
        {"line_drawing_kept", "437", "\xc9\xcd\xbb", 1, 0, "\xc9\xcd\xbb"},
        {"every_byte_of_a_full_page", "866", "\x80\x9f\xa0\xff", 1, 0, "\x80\x9f\xa0\xff"},
        {"undefined_byte_dropped", "1252", "\x80\x81\x8d\x8e", 1, 0, "\x80\x8e"},
        {"c1_control_dropped", "8859-1", "\x80\x9f\xa0\xe9", 1, 0, "\xa0\xe9"},
        {"c1_control_dropped_8859_5", "8859-5", "\x85\xb0", 1, 0, "\xb0"},
        {"utf8_keeps_every_byte", "utf8", "\x80\xc3\xff\xa9", 1, 0, "\x80\xc3\xff\xa9"},
        {"controls_still_dropped", "850", "\x9b\x07\x7f\x01\x9b", 1, 0, "\x9b\x9b"},
        {"escape_takes_characters", "850", "\x1b\x9b\x9b\x9bx\x9b", 1, 0, "x\x9b"},
        {"escape_at_a_character", "850", "\x9b\x1b[2J", 1, 0, "\x9b"},
        {"option_a_drops_the_esc_only", "850", "\x1b\x9b", 0, 0, "\x9b"},
        {"cr_option_c", "850", "\x9b\r\n\x9d", 1, 1, "\x9b\n\x9d"},
        {"cr_lf_kept", "utf8", "\xc3\r\n\xa9", 1, 0, "\xc3\r\n\xa9"},
        {"zero_byte_dropped", "850", B("\x9b\0\x9b", 3), 1, 0, "\x9b\x9b"},
        {"form_feed", "850", "\f\x9b", 1, 0, "\f\x9b"},
        {"twenty_characters", "850", std::string(20, '\x9b'), 1, 0, std::string(20, '\x9b')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FilterChars<TypeParam>(c.in, c.strip, c.crlf, Upper(c.charset)), c.out);
    }
}

// Without /e no byte from 0x80 up is a character: FilterChars with an empty
// table is FilterText, byte for byte.
TYPED_TEST(KernelTest, FilterCharsWithoutCharactersIsFilterText)
{
    std::mt19937 rng(11);
    const UpperHalf none{};
    for (int round = 0; round < 5000; ++round) {
        std::string bytes;
        for (std::size_t i = rng() % (kMaxBytes + 1); i > 0; --i)
            bytes += static_cast<char>(rng() % 3 ? rng() : "\x1b\r\n\x80\xff"[rng() % 5]);
        SCOPED_TRACE(testing::PrintToString(bytes));
        ASSERT_EQ(FilterChars<TypeParam>(bytes, round & 1, round & 2, none), FilterText<TypeParam>(bytes, round & 1, round & 2));
    }
}

TYPED_TEST(KernelTest, JoinParagraphs)
{
    const struct {
        const char* name;
        std::string in, out;
    } cases[] = {
        {"no_lf_unchanged", "ab\fc", "ab\fc"},
        {"one_lf_vanishes", "a\nb", "ab"},
        {"two_lf_break", "\n\n", "\r\n"},
        {"three_lf", "a\n\n\nb", "a\r\nb"},
        {"four_lf", "\n\n\n\n", "\r\n\r\n"},
        {"lf_at_end", "ab\n", "ab"},
        {"lf_at_start", "\nab", "ab"},
        {"pair_across_sixteen", "0123456789abcde\n\nf", "0123456789abcde\r\nf"},
        {"pair_across_eight", "0123456\n\n9", "0123456\r\n9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(JoinParagraphs<TypeParam>(c.in), c.out);
    }
}

TYPED_TEST(KernelTest, CopyCrLf)
{
    const struct {
        const char* name;
        std::string in, out;
    } cases[] = {
        {"empty", "", ""},
        {"no_lf", "abc", "abc"},
        {"lf", "\n", "\r\n"},
        {"cr_lf_not_merged", "\r\n", "\r\r\n"},
        {"lfs_in_a_row", "\n\n\n", "\r\n\r\n\r\n"},
        {"lf_last_of_sixteen", "0123456789abcde\nf", "0123456789abcde\r\nf"},
        {"lf_first_after_sixteen", "0123456789abcdef\ng", "0123456789abcdef\r\ng"},
        {"lf_last_of_eight", "0123456\n89", "0123456\r\n89"},
        {"two_lfs_in_sixteen", "a\nb\nc", "a\r\nb\r\nc"},
        {"twenty_lfs", std::string(20, '\n'), [] {
             std::string s;
             for (int i = 0; i < 20; ++i)
                 s += "\r\n";
             return s;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CopyCrLf<TypeParam>(c.in), c.out);
    }
}

// The text under /e on its way out: each character from 0x80 up in UTF-8,
// each LF as CR LF. Under /eutf8 only the entry's own bytes make a
// character; a byte of none is its code page 437 character.
TYPED_TEST(KernelTest, CopyUtf8)
{
    const std::string box = "\xe2\x95\x94\xe2\x95\x90\xe2\x95\x97";  // U+2554 U+2550 U+2557
    const std::string e_acute = "\xc3\xa9", lines = "\xe2\x94\x9c";   // U+00E9; U+251C, 437's 0xC3
    const struct {
        const char* name;
        const char* charset;
        std::string in, out, after;
    } cases[] = {
        {"empty", "850", "", "", ""},
        {"ascii_as_it_is", "850", "abc", "abc", ""},
        {"lf_as_cr_lf", "850", "a\nb", "a\r\nb", ""},
        {"letter", "850", "Bj\x9brn", "Bj\xc3\xb8rn", ""},
        {"line_drawing_three_bytes", "437", "\xc9\xcd\xbb", box, ""},
        {"character_before_lf", "850", "\x9b\n", "\xc3\xb8\r\n", ""},
        {"cyrillic", "866", "\x8f\xe0", "\xd0\x9f\xd1\x80", ""},
        {"koi8_r", "koi8-r", "\xf0\xd2", "\xd0\x9f\xd1\x80", ""},
        {"euro_1252", "1252", "\x80", "\xe2\x82\xac", ""},
        {"byte_without_a_character", "1252", "a\x81" "b", "ab", ""},
        {"last_byte_of_the_page", "437", "\xff", "\xc2\xa0", ""},
        {"twenty_three_byte_characters", "437", std::string(20, '\xcd'), [] {
             std::string s;
             for (int i = 0; i < 20; ++i)
                 s += "\xe2\x95\x90";
             return s;
         }(), ""},
        {"utf8_two_bytes", "utf8", e_acute, e_acute, ""},
        {"utf8_three_bytes", "utf8", "\xe2\x82\xac", "\xe2\x82\xac", ""},
        {"utf8_four_bytes", "utf8", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80", ""},
        {"utf8_first_of_each_length", "utf8", "\xc2\xa0\xe0\xa0\x80\xf0\x90\x80\x80", "\xc2\xa0\xe0\xa0\x80\xf0\x90\x80\x80", ""},
        {"utf8_last_of_each_length", "utf8", "\xdf\xbf\xef\xbf\xbf\xf4\x8f\xbf\xbf", "\xdf\xbf\xef\xbf\xbf\xf4\x8f\xbf\xbf", ""},
        {"utf8_around_the_surrogates", "utf8", "\xed\x9f\xbf\xee\x80\x80", "\xed\x9f\xbf\xee\x80\x80", ""},
        {"utf8_then_lf", "utf8", e_acute + "\n", e_acute + "\r\n", ""},
        {"stray_lead_byte", "utf8", "\xc3", lines, ""},
        {"stray_continuation_byte", "utf8", "\xa9", "\xe2\x8c\x90", ""},
        {"lead_byte_then_ascii", "utf8", "\xc3" "A", lines + "A", ""},
        {"lead_byte_then_lf", "utf8", "\xc3\n", lines + "\r\n", ""},
        {"cut_by_the_end", "utf8", "a\xe2\x82", "a\xce\x93\xc3\xa9", ""},
        {"not_completed_by_the_bytes_after", "utf8", "\xc3", lines, "\xa9"},
        {"four_cut_by_the_end", "utf8", "\xf0\x9f\x98", "\xe2\x89\xa1\xc6\x92\xc3\xbf", "\x80"},
        {"overlong_two", "utf8", "\xc0\x80", "\xe2\x94\x94\xc3\x87", ""},
        {"overlong_two_c1", "utf8", "\xc1\xbf", "\xe2\x94\xb4\xe2\x94\x90", ""},
        {"overlong_three", "utf8", "\xe0\x9f\xbf", "\xce\xb1\xc6\x92\xe2\x94\x90", ""},
        {"overlong_four", "utf8", "\xf0\x8f\xbf\xbf", "\xe2\x89\xa1\xc3\x85\xe2\x94\x90\xe2\x94\x90", ""},
        {"surrogate", "utf8", "\xed\xa0\x80", "\xcf\x86\xc3\xa1\xc3\x87", ""},
        {"above_the_last_code_point", "utf8", "\xf4\x90\x80\x80", "\xe2\x8c\xa0\xc3\x89\xc3\x87\xc3\x87", ""},
        {"f5_starts_nothing", "utf8", "\xf5\x80\x80\x80", "\xe2\x8c\xa1\xc3\x87\xc3\x87\xc3\x87", ""},
        {"bad_third_byte", "utf8", "\xe2\x82" "A", "\xce\x93\xc3\xa9" "A", ""},
        {"bad_fourth_byte", "utf8", "\xf0\x9f\x98" "A", "\xe2\x89\xa1\xc6\x92\xc3\xbf" "A", ""},
        {"stray_then_valid", "utf8", "\xa9" + e_acute, "\xe2\x8c\x90" + e_acute, ""},
        {"c1_control_dropped", "utf8", "a\xc2\x85" "b\xc2\x80\xc2\x9f", "ab", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CopyUtf8<TypeParam>(c.in, Upper(c.charset), c.after), c.out);
    }
}

// The entry steps in order, as the intake runs them for each kept field.
TYPED_TEST(KernelTest, RunPasses)
{
    using K = TypeParam;
    const struct {
        const char* name;
        std::string digits;
        char option;
        std::string text;
    } cases[] = {
        {"road_of_one_line", "48656C6C6F0D0A1B5B324A21", '-', "Hello\r\n!"},
        {"option_a", "48656C6C6F0D0A1B5B324A21", 'A', "Hello\r\n[2J!"},
        {"option_c", "48656C6C6F0D0A1B5B324A21", 'C', "Hello\n!"},
        {"option_p_single_line_end", "610D0A62", 'P', "ab"},
        {"option_p_double_line_end", "610D0A0D0A62", 'P', "a\r\nb"},
        {"zero_dropped", "410042", '-', "AB"},
        {"thirty_nine_digits", std::string(38, '4') + "2", '-', std::string(19, 'D') + "*"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Flags f = Option(c.option);
        EXPECT_EQ(Call(c.digits, kMaxBytes,
                       [&](const char* in, std::size_t n, char* out) { return RunPasses<K>(in, n, out, TablesOf(f)); }),
                  c.text);
    }
}

// Under /e the steps keep the characters from 0x80 up, still a byte each.
TYPED_TEST(KernelTest, RunPassesWithCharset)
{
    using K = TypeParam;
    const struct {
        const char* name;
        std::string digits;
        char option;
        const char* charset;
        std::string text;
    } cases[] = {
        {"letters_kept", "426A9B726E", '-', "850", "Bj\x9brn"},
        {"undefined_dropped", "8081", '-', "1252", "\x80"},
        {"c1_dropped", "85E9", '-', "8859-1", "\xe9"},
        {"escape_takes_a_letter", "1B5B4B9B21", '-', "850", "!"},
        {"option_p_joins_around_letters", "9B0D9B0D0D9B", 'P', "850", "\x9b\x9b\r\n\x9b"},
        {"option_p_letter_keeps_line_ends_single", "610D9B0D62", 'P', "850", "a\x9b" "b"},
        {"option_p_dropped_byte_does_not", "610D810D62", 'P', "1252", "a\r\nb"},
        {"option_c", "9B0D0A", 'C', "850", "\x9b\n"},
        {"utf8_bytes_as_they_are", "C3A9C3", '-', "utf8", "\xc3\xa9\xc3"},
        {"thirty_nine_digits", std::string(38, 'C') + "D", '-', "437", std::string(19, '\xcc') + "\xda"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FlagTables t = TablesOf(WithCharset(Option(c.option), c.charset));
        EXPECT_EQ(Call(c.digits, kMaxBytes, [&](const char* in, std::size_t n, char* out) { return RunPasses<K>(in, n, out, t); }),
                  c.text);
    }
}

// The word kernel loads a word with its first byte lowest on a machine of
// either byte order; on a big-endian one it turns each word it loads.
TEST(Swar, TurnsAWordForTheOtherByteOrder)
{
    EXPECT_EQ(swar::Swar::Swap(0x0102030405060708u), 0x0807060504030201u);
    EXPECT_EQ(swar::Swar::Swap(swar::Swar::Swap(0x1122334455667788u)), 0x1122334455667788u);
}

// Rows of the bytes each kernel treats apart from the rest, to be placed at
// every lane edge where a fast kernel turns from one word or vector to the
// next.
const std::vector<std::string> kEdgeRows = {
    "\x1f", "\x7f", " ", "~", "\x1b[2J", "\x1b\x1b[K", "\r\n", "\n\n", "\r", "\n", std::string(1, '\0'), "\f",
    "\t", "\x80", "\xff", "0", "9", "a", "f", "A", "F", "g", "G", "/", ":", "@", "`",
    "\xc3\xa9", "\xe2\x95\x94", "\xf0\x9f\x98\x80", "\xc2\x85", "\x81\x9b\x1b\x9d", "\xc3\n\xa9",
};

// Strings of n bytes with row placed at offset at, on a ground of text.
std::string Placed(const std::string& row, std::size_t at, std::size_t n)
{
    std::string s;
    for (std::size_t i = 0; i < n; ++i)
        s += static_cast<char>('a' + i % 26);
    return s.replace(std::min(at, n), row.size(), row).substr(0, n);
}

template <class K>
class FastKernelTest : public OnKernel<K> {};
TYPED_TEST_SUITE(FastKernelTest, FastKernelTypes, KernelName);

// Every fast kernel gives the scalar kernel's bytes: for each row at every
// lane edge, and for random entries.
TYPED_TEST(FastKernelTest, SameAsScalarAtLaneEdges)
{
    using K = TypeParam;
    std::vector<UpperHalf> uppers;
    for (const char* name : kSomeCharsets)
        uppers.push_back(Upper(name));
    for (const std::string& row : kEdgeRows)
        for (std::size_t at : {0u, 1u, 6u, 7u, 8u, 9u, 13u, 14u, 15u, 16u, 17u, 19u})
            for (std::size_t n : {8u, 15u, 16u, 17u, 20u}) {
                const std::string bytes = Placed(row, at, n);
                SCOPED_TRACE(testing::Message() << "row " << testing::PrintToString(row) << " at " << at << " in " << n);
                for (int strip : {0, 1})
                    for (int crlf : {0, 1})
                        ASSERT_EQ(FilterText<K>(bytes, strip, crlf), FilterText<Scalar>(bytes, strip, crlf));
                ASSERT_EQ(JoinParagraphs<K>(bytes), JoinParagraphs<Scalar>(bytes));
                ASSERT_EQ(CopyCrLf<K>(bytes), CopyCrLf<Scalar>(bytes));
                for (const UpperHalf& up : uppers) {
                    for (int strip : {0, 1})
                        for (int crlf : {0, 1})
                            ASSERT_EQ(FilterChars<K>(bytes, strip, crlf, up), FilterChars<Scalar>(bytes, strip, crlf, up));
                    ASSERT_EQ(CopyUtf8<K>(bytes, up), CopyUtf8<Scalar>(bytes, up));
                }
                for (std::size_t m : {n, n + 16, std::size_t(kMaxEntry)}) {
                    const std::string window = Placed(row, at, m) + Placed(row, at + 16, m);
                    ASSERT_EQ(CutField<K>(window.substr(0, m)), CutField<Scalar>(window.substr(0, m)));
                    ASSERT_EQ(DecodeHex<K>(window.substr(0, m)), DecodeHex<Scalar>(window.substr(0, m)));
                }
            }
}

// What CutRead makes of the log's bytes [0, end_at), as a string: the text
// and where the next read starts, or "incomplete".
template <class K>
std::string CutReadOf(const std::string& log, std::size_t end_at, bool eof)
{
    std::vector<char> bytes = WithJunkAfter(log);
    char held[kRead + kPast];
    Read r{};
    if (!K::CutRead(bytes.data(), bytes.data() + end_at, eof, held, r))
        return "incomplete";
    EXPECT_LE(r.n, kRead);
    return std::string(r.text, r.n) + "|" + std::to_string(r.next - bytes.data());
}

TYPED_TEST(KernelTest, CutRead)
{
    const std::string c255(255, 'c');
    const struct {
        const char* name;
        std::string log;
        bool eof;
        std::string read;
    } cases[] = {
        {"ends_after_lf", "ab\ncd", false, "ab\n|3"},
        {"lf_alone", "\n\n", false, "\n|1"},
        {"crs_not_in_text", "a\rb\r\n", false, "ab\n|5"},
        {"zero_ends_text", B("a\0b\n", 4), false, "a|4"},
        {"cr_after_zero", B("a\0\rb\n", 5), false, "a|5"},
        {"255_characters", c255 + "d\n", false, c255 + "|255"},
        {"crs_do_not_count", "\r\r" + c255 + "\r\n", false, c255 + "|257"},
        {"lf_as_256th", c255 + "\n", false, c255 + "|255"},
        {"no_lf_yet", "abc", false, "incomplete"},
        {"only_crs", std::string(300, '\r'), false, "incomplete"},
        {"last_read_at_eof", "abc", true, "abc|3"},
        {"only_crs_at_eof", "\r\r", true, "|2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CutReadOf<TypeParam>(c.log, c.log.size(), c.eof), c.read);
    }
}

// Every fast kernel cuts the reads the scalar kernel cuts: LFs, CRs and
// zero bytes at every place around the edges of its 64-byte masks and of
// the 255th character, the log's bytes ending anywhere. The long logs have
// no LF, so that their reads end at the 255th character after any number
// of CRs.
TYPED_TEST(FastKernelTest, CutReadSameAsScalar)
{
    using K = TypeParam;
    std::mt19937 rng(17);
    const std::string kinds = "ab\r\r\n\t0";
    for (int round = 0; round < 20000; ++round) {
        const bool long_read = rng() % 4 == 0;
        const std::size_t n = 1 + (long_read ? 200 + rng() % 400 : rng() % 140);
        std::string log;
        for (std::size_t i = 0; i < n; ++i) {
            const unsigned r = rng() % 100;
            log += r < 70 ? 'x' : r < 90 ? '\r' : r < 95 ? '\n' : kinds[rng() % kinds.size()];
            if (long_read && log.back() == '\n')
                log.back() = 'y';
        }
        if (rng() % 3 == 0)
            log[rng() % n] = '\0';
        const std::size_t end_at = rng() % 5 ? n : 1 + rng() % n;
        const bool eof = rng() % 2;
        SCOPED_TRACE(testing::Message() << testing::PrintToString(log) << " ending after " << end_at << (eof ? " at eof" : ""));
        ASSERT_EQ(CutReadOf<K>(log, end_at, eof), CutReadOf<Scalar>(log, end_at, eof));
    }
}

// Where PastTablessReads leaves a read that starts at 0, of the log's
// bytes [0, end_at).
template <class K>
std::size_t PastTablessReadsOf(const std::string& log, std::size_t end_at)
{
    std::vector<char> bytes = WithJunkAfter(log);
    return static_cast<std::size_t>(K::PastTablessReads(bytes.data(), bytes.data() + end_at) - bytes.data());
}

TYPED_TEST(KernelTest, PastTablessReads)
{
    const std::string x(1000, 'x');
    const struct {
        const char* name;
        std::string log;
        std::size_t end_at, past;
    } cases[] = {
        {"whole_reads_to_the_end", x.substr(0, 775), 775, 765},
        {"tab_in_the_third_read", x.substr(0, 600) + "\t", 601, 510},
        {"tab_first_of_the_second", x.substr(0, 255) + "\t", 256, 255},
        {"tab_last_of_the_first", x.substr(0, 254) + "\t", 255, 0},
        {"lf_at_the_256th", x.substr(0, 255) + "\n", 256, 255},
        {"lf_at_the_255th", x.substr(0, 254) + "\n", 255, 0},
        {"cr_in_the_second", x.substr(0, 300) + "\r" + x, 1301, 255},
        {"zero_bytes_are_characters", std::string(600, '\0'), 600, 510},
        {"end_in_the_second", x, 509, 255},
        {"end_at_a_read_end", x, 510, 510},
        {"nothing", "", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PastTablessReadsOf<TypeParam>(c.log, c.end_at), c.past);
    }
}

// Every fast kernel passes over the reads the scalar kernel passes over: a
// TAB, LF or CR at every place around the edges of its 64-byte masks and of
// the reads, the log's bytes ending anywhere.
TYPED_TEST(FastKernelTest, PastTablessReadsSameAsScalar)
{
    using K = TypeParam;
    for (const char stop : {'\t', '\n', '\r'})
        for (std::size_t at = 0; at < 1100; ++at)
            for (std::size_t end_at : {at, at + 1, at + 64, std::size_t(1200)}) {
                std::string log(1200, 'x');
                log[at] = stop;
                SCOPED_TRACE(testing::Message() << int(stop) << " at " << at << ", the bytes ending at " << end_at);
                ASSERT_EQ(PastTablessReadsOf<K>(log, end_at), PastTablessReadsOf<Scalar>(log, end_at));
            }
}

// Every fast kernel takes the lines the scalar kernel's CommonLine takes,
// no other, and writes the same text for them: each row at every place of
// the data, in lines of every length, under every option, with the log's
// bytes ending at the line's end and at the places around its window.
TYPED_TEST(FastKernelTest, CommonLineSameAsScalar)
{
    using K = TypeParam;
    std::vector<Flags> options;
    for (char opt : kOptions)
        if (opt)
            options.push_back(Option(opt));
    std::vector<std::string> lines;
    for (const std::string& row : kEdgeRows)
        for (std::size_t n = 1; n <= 16; ++n)
            for (std::size_t at = 0; at < n; ++at)
                for (char marker : {'<', '>'})
                    lines.push_back(LogLine(marker, Placed(row, at, n)));
    const std::string full = LogLine('<', "Hello, world! ok"), half = LogLine('<', "Hello, wo");
    for (std::size_t at = 0; at < 48; ++at)
        for (char c : {' ', '\t', '\r', '\n', '\0', '0', 'g', '.'}) {
            lines.push_back(std::string(full).replace(at, 1, 1, c));
            lines.push_back(std::string(half).replace(at, 1, 1, c));
        }
    // The LF as the line's 64th byte, the last the shortcut looks at, and as
    // its 65th; a character that is no digit just before a LF in the window.
    for (std::size_t dots : {4u, 5u})
        lines.push_back(full.substr(0, 58) + std::string(dots, '.') + "\r\n");
    lines.push_back("<\t41g\n");
    for (const std::string& line : lines)
        for (const Flags& f : options)
            for (std::size_t end_at : {line.size(), line.size() - 1, line.size() - 2, std::size_t(42), std::size_t(41)}) {
                SCOPED_TRACE(testing::Message() << testing::PrintToString(line) << " ending after " << end_at);
                const Taken fast = TakeLine<K>(line, end_at, TablesOf(f)), plain = TakeLine<Scalar>(line, end_at, TablesOf(f));
                ASSERT_EQ(fast.end, plain.end);
                ASSERT_EQ(fast.text, plain.text);
                if (plain.end >= 0) {  // the plain statement itself gives what the steps give
                    ASSERT_EQ(plain.text, Convert<Scalar>(line.substr(0, static_cast<std::size_t>(plain.end)), f, 256));
                }
            }
}

TYPED_TEST(FastKernelTest, SameAsScalarOnRandomEntries)
{
    using K = TypeParam;
    std::mt19937 rng(5);
    const std::string alphabet = "0123456789abcdefABCDEF \t\r\n\f\x1b\x1f\x7f\x80\xff[Jm;.";
    for (int round = 0; round < 20000; ++round) {
        const std::size_t n = rng() % (kMaxEntry + 1);
        std::string s;
        for (std::size_t i = 0; i < n; ++i)
            s += rng() % 4 ? alphabet[rng() % alphabet.size()] : static_cast<char>(rng());
        const std::string bytes = s.substr(0, std::min<std::size_t>(n, kMaxBytes));
        SCOPED_TRACE(testing::PrintToString(s));
        ASSERT_EQ(CutField<K>(s), CutField<Scalar>(s));
        ASSERT_EQ(DecodeHex<K>(s), DecodeHex<Scalar>(s));
        ASSERT_EQ(FilterText<K>(bytes, round & 1, round & 2), FilterText<Scalar>(bytes, round & 1, round & 2));
        ASSERT_EQ(JoinParagraphs<K>(bytes), JoinParagraphs<Scalar>(bytes));
        ASSERT_EQ(CopyCrLf<K>(bytes), CopyCrLf<Scalar>(bytes));
    }
}

// Random entries of text under each kind of set: bytes of every value, and
// pieces of UTF-8 whole and cut, among line ends and escapes.
TYPED_TEST(FastKernelTest, SameAsScalarOnRandomTextWithCharsets)
{
    using K = TypeParam;
    std::vector<UpperHalf> uppers;
    for (const char* name : kSomeCharsets)
        uppers.push_back(Upper(name));
    std::mt19937 rng(9);
    const std::string pieces[] = {"a", " ", "\r", "\n", "\x1b", "\x07", "\x9b", "\x81", "\x85", "\xc3\xa9", "\xc3",
                                  "\xa9", "\xe2\x95\x94", "\xe2\x95", "\xf0\x9f\x98\x80", "\xf0\x9f", "\xc2\x85", "\xed\xa0\x80"};
    for (int round = 0; round < 20000; ++round) {
        std::string bytes;
        while (bytes.size() < kMaxBytes && rng() % 12)
            bytes += rng() % 4 ? pieces[rng() % std::size(pieces)] : std::string(1, static_cast<char>(rng()));
        bytes.resize(std::min(bytes.size(), kMaxBytes));
        const UpperHalf& up = uppers[rng() % uppers.size()];
        SCOPED_TRACE(testing::PrintToString(bytes));
        ASSERT_EQ(FilterChars<K>(bytes, round & 1, round & 2, up), FilterChars<Scalar>(bytes, round & 1, round & 2, up));
        ASSERT_EQ(CopyUtf8<K>(bytes, up), CopyUtf8<Scalar>(bytes, up));
    }
}

// Every fast kernel's shortcut under /e takes the lines the scalar kernel's
// takes and writes the same text for them: lines with characters from 0x80
// up of every kind at every place, under the options that change what is
// kept, for each kind of set.
TYPED_TEST(FastKernelTest, CommonLineWithCharsetSameAsScalar)
{
    using K = TypeParam;
    const std::vector<std::string> rows = {"\x9b", "\x81", "\x85", "\xc3\xa9", "\xe2\x95\x94", "\xf0\x9f\x98\x80",
                                           "\xc3", "\x1b\x9b\x9b\x9b", "\x9b\r\n", "\xc3\r\xa9", "\xc2\x85\x07"};
    std::vector<std::string> lines;
    for (const std::string& row : rows)
        for (std::size_t n = 1; n <= 16; ++n)
            for (std::size_t at = 0; at < n; ++at)
                lines.push_back(LogLine('<', Placed(row, at, n)));
    lines.push_back(LogLine('<', std::string(16, '\xcd')));
    lines.push_back(LogLine('<', "Hello Bj\x9brn \x9d") + LogLine('>', "deg\x86rd\r"));
    for (const char* name : kSomeCharsets)
        for (char opt : "-ACP") {
            if (!opt)
                continue;
            const Flags f = WithCharset(Option(opt), name);
            const FlagTables t = TablesOf(f);
            for (const std::string& line : lines) {
                SCOPED_TRACE(testing::Message() << testing::PrintToString(line) << " /" << opt << " /e" << name);
                const Taken fast = TakeLine<K>(line, line.size(), t), plain = TakeLine<Scalar>(line, line.size(), t);
                ASSERT_EQ(fast.end, plain.end);
                ASSERT_EQ(fast.text, plain.text);
                if (plain.end >= 0) {
                    ASSERT_EQ(plain.text, Convert<Scalar>(line.substr(0, static_cast<std::size_t>(plain.end)), f, 256));
                }
            }
        }
}

}  // namespace
