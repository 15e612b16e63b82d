// The passes, one entry at a time, and the line ends of the whole pipeline.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "plain_model.h"
#include "quorvane.h"

using namespace quorvane;

namespace {

std::string B(const char* p, std::size_t n) { return std::string(p, n); }

// A log of one kept line whose field is the given hex digits.
std::string LogOf(const std::string& digits) { return "<\t" + digits + "\n"; }

Flags Option(char letter)
{
    Flags f;
    if (letter == 'A')
        f.StripAnsi = 0;
    if (letter == 'C' || letter == 'P')
        f.CRetLFeed = 1;
    if (letter == 'P')
        f.FormatPara = 1;
    return f;
}

}  // namespace

TEST(DecodeHex, Table)
{
    struct {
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
        {"zero_kept_rest_follows", "410042", B("A\0B", 3)},
        {"cr_nul", "0D0041", B("\r\0A", 3)},
        {"39_digits", std::string(38, '0') + "1", std::string(19, '\0') + "\x1a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DecodeHexEntry(c.in), c.out);
    }
    EXPECT_EQ(hc('g'), 10);
    EXPECT_EQ(hc(0), 10);
    EXPECT_EQ(hc('f'), 15);
    EXPECT_EQ(hc('9'), 9);
}

// Entries long enough to be decoded many digits at once: every byte value,
// as the first and as the second digit of a pair, must come out as hc says.
TEST(DecodeHex, EveryCharacterInLongEntries)
{
    const std::string digits = "0123456789abcdefABCDEF";
    for (int c = 0; c < 256; ++c)
        for (std::size_t n : {16u, 32u, 39u}) {
            std::string in;
            for (std::size_t i = 0; i < n; ++i)
                in += (i + c) % 3 ? static_cast<char>(c) : digits[(i + c) % digits.size()];
            std::string want;
            for (std::size_t i = 0; i < n; i += 2)
                want += static_cast<char>(hc(in[i]) << 4 | (i + 1 < n ? hc(in[i + 1]) : 10));
            SCOPED_TRACE(c);
            SCOPED_TRACE(n);
            EXPECT_EQ(DecodeHexEntry(in), want);
        }
}

TEST(FilterText, Table)
{
    struct {
        const char* name;
        std::string in;
        int strip, crlf;
        std::string out;
    } cases[] = {
        {"printable_kept", " ~Az", 1, 0, " ~Az"},
        {"escape_of_four_removed", "a\x1b[2Jb", 1, 0, "ab"},
        {"escapes_back_to_back", "\x1b[2J\x1b[1mx", 1, 0, "x"},
        {"short_escape_takes_next", "\x1b[Kxy", 1, 0, "y"},
        {"long_escape_leaves_tail", "\x1b[31mx", 1, 0, "mx"},
        {"escape_last_byte", "ab\x1b", 1, 0, "ab"},
        {"escape_near_end", "ab\x1b[", 1, 0, "ab"},
        {"option_a_keeps_tail", "a\x1b[2Jb", 0, 0, "a[2Jb"},
        {"option_a_escape_last", "a\x1b", 0, 0, "a"},
        {"controls_dropped", "a\tb\bc\x07" "d\x7f", 1, 0, "abcd"},
        {"run_after_dropped_bytes", "\x01\x02" "abc\rdefghijkl\x01mnopqrstu", 1, 0, "abc\rdefghijklmnopqrstu"},
        {"high_bytes_dropped", "\xc9\xcd\xbb\x80x", 1, 0, "x"},
        {"zero_byte_dropped", B("A\0B", 3), 1, 0, "AB"},
        {"cr_nul", B("\r\0A", 3), 1, 0, "\rA"},
        {"form_feed", "\f", 1, 0, "\f"},
        {"form_feed_option_c", "\f", 1, 1, "\f"},
        {"cr_lf", "\r\n", 1, 0, "\r\n"},
        {"cr_lf_option_c", "\r\n", 1, 1, "\n"},
        {"cr_option_c", "\r", 1, 1, "\n"},
        {"lf_option_c", "\n", 1, 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FilterTextEntry(c.in, c.strip, c.crlf), c.out);
    }
}

TEST(JoinParagraphs, Table)
{
    struct {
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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(JoinParagraphsEntry(c.in), c.out);
    }
}

// What the output file receives for each line end of the data.
TEST(Convert, LineEnds)
{
    struct {
        const char* digits;
        std::string none, c, p;
    } cases[] = {
        {"0D0A", "\r\r\n", "\r\n", ""},
        {"0D0A0D0A", "\r\r\n\r\r\n", "\r\n\r\n", "\r\r\n"},
        {"0D", "\r", "\r\n", ""},
        {"0A", "\r\n", "", ""},
        {"0C", "\f", "\f", "\f"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.digits);
        EXPECT_EQ(Convert(LogOf(c.digits), Option('-')), c.none);
        EXPECT_EQ(Convert(LogOf(c.digits), Option('C')), c.c);
        EXPECT_EQ(Convert(LogOf(c.digits), Option('P')), c.p);
    }
}

TEST(Convert, AcrossEntries)
{
    const std::string road = LogOf("48656C6C 6F0D0A1B 5B324A21");
    EXPECT_EQ(Convert(road, Option('-')), "Hello\r\r\n!");
    EXPECT_EQ(Convert(road, Option('C')), "Hello\r\n!");
    EXPECT_EQ(Convert(road, Option('A')), "Hello\r\r\n[2J!");
    EXPECT_EQ(Convert("", Option('-')), "");
    EXPECT_EQ(Convert(LogOf("6162") + LogOf("6364"), Option('-')), "abcd") << "nothing between entries";
    // A CR ending one entry and a LF starting the next are handled apart.
    EXPECT_EQ(Convert(LogOf("610D") + LogOf("0A62"), Option('-')), "a\r\r\nb");
    EXPECT_EQ(Convert(LogOf("610D") + LogOf("0A62"), Option('C')), "a\r\nb");
    // Each entry joins its own paragraphs: LFs at the ends of two entries are two single ones.
    EXPECT_EQ(Convert(LogOf("610D") + LogOf("0D62"), Option('P')), "ab");
    EXPECT_EQ(Convert(LogOf("41 00 42"), Option('-')), "AB");
    EXPECT_EQ(Convert(LogOf("0D 00 41"), Option('-')), "\rA");
}

// Many entries move through several blocks of the table; every pass must
// compact them in order without losing one.
TEST(Convert, ManyEntries)
{
    std::string log, want;
    for (int i = 0; i < 200000; ++i) {
        std::string digits;
        for (char c : std::to_string(i))
            digits += "3" + std::string(1, c);
        log += LogOf(digits + "0D0A");
        want += std::to_string(i) + "\r\n";
    }
    EXPECT_EQ(Convert(log, Option('C')), want);
}

// Every fast path against the plain reading of the rules, on logs that mix
// real hex fields with everything that can break them: odd lengths, junk
// digits, escapes at every offset, line ends, zero bytes, high bytes, CRs and
// long lines.
TEST(Convert, MatchesPlainModel)
{
    std::mt19937 rng(3);
    const std::string pieces[] = {"41", "1B", "0D", "0A", "0C", "00", "7F", "C9", "20", "1b5b32", "6", "zz",
                                  " ", "\t", "\r", ".", "48656C6C", "6F20776F", "5B4B"};
    for (int round = 0; round < 400; ++round) {
        std::string log;
        for (int line = 0; line < 40; ++line) {
            log += "<>?"[rng() % 3];
            log += '\t';
            for (int k = rng() % (rng() % 9 == 0 ? 120 : 14); k > 0; --k)
                log += pieces[rng() % (sizeof pieces / sizeof pieces[0])];
            log += rng() % 4 ? "\r\n" : "\n";
        }
        Flags f;
        f.StripAnsi = rng() % 2;
        f.KeepInput = rng() % 4 != 0;
        f.KeepOutput = rng() % 4 != 0;
        f.CRetLFeed = rng() % 2;
        if (rng() % 3 == 0)
            f.FormatPara = f.CRetLFeed = 1;
        SCOPED_TRACE(round);
        ASSERT_EQ(Convert(log, f), model::PlainConvert(log, f));
    }
}
