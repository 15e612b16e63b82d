// The whole conversion in memory, with every kernel: the reads cut out of
// the log, the directions, the field window, the entry steps across
// entries, the common line's shortcut, and the blocks the log is read in.
#include <gtest/gtest.h>

#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <future>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "files.h"
#include "kernels.h"
#include "parallel.h"
#include "select.h"
#include "system.h"

// GoogleTest before 1.11 (Debian 11's) sets a flag through its variable.
#ifndef GTEST_FLAG_SET
#define GTEST_FLAG_SET(name, value) (void)(::testing::GTEST_FLAG(name) = value)
#endif

using namespace quorvane;
using namespace quorvane::testing_kernels;

namespace {

// A string of every byte of a literal, zero bytes among them.
template <std::size_t N>
std::string Bytes(const char (&s)[N])
{
    return std::string(s, N - 1);
}


template <class K>
class ConvertTest : public OnKernel<K> {};
TYPED_TEST_SUITE(ConvertTest, Kernels, KernelName);

TYPED_TEST(ConvertTest, Reads)
{
    using K = TypeParam;
    const std::string digits39 = std::string(38, '4') + "2";  // 19 times D, then *
    const struct {
        const char* name;
        std::string log, text;
    } cases[] = {
        {"road_of_one_line", "<\t48656C6C 6F0D0A1B 5B324A21\n", "Hello\r\r\n!"},
        {"marker_and_prefix_ignored", "xyz 12\t41 42\n", "AB"},
        {"window_is_tab_and_39", "<\t" + digits39 + "3\n", std::string(19, 'D') + "*"},
        {"whitespace_left_out", "<\t4\x0b" "1\f4 2\t43\n", "ABC"},
        {"non_hex_copied_then_decoded", "<\t.1 4.\n", "J"},
        {"only_whitespace", "<\t   \n<\t41\n", "A"},
        {"no_tab_no_text", "<41 42\n\n", ""},
        {"tab_first_is_the_marker", "\t41\n", "A"},
        {"high_byte_is_a_marker_too", "\xff\t41\n", "A"},
        {"last_line_without_lf", "<\t41\n<\t42", "AB"},
        {"cr_dropped_everywhere", "\r<\t4\r1\r\n", "A"},
        {"cr_before_the_marker", "\r\r\r\r<\t41\n\r>\t42\n" + LogLine('\r', "x"), "ABx"},
        {"cr_not_counted_in_window", "<\t" + std::string(20, '\r') + digits39 + "3\n", std::string(19, 'D') + "*"},
        {"ctrl_z_ends_log", "<\t41\n<\t42\x1a" "43\n<\t44\n", "AB"},
        {"ctrl_z_first", "\x1a<\t41\n", ""},
        {"zero_byte_ends_read_text", Bytes("<\t41\0\t42\n<\t43\n"), "AC"},
        {"zero_byte_in_digits", Bytes("<\t4\0" "1\n<\t43\n"), "JC"},
        {"zero_byte_first", Bytes("\0<\t41\n"), ""},
        {"hex_0d_is_data", "<\t0D0A\n", "\r\r\n"},
        {"decoded_zero_dropped_rest_kept", "<\t41 00 42\n", "AB"},
        {"lines_joined_end_to_end", "<\t6162\n<\t6364\n", "abcd"},
        {"cr_and_lf_of_two_lines", "<\t610D\n<\t0A62\n", "a\r\r\nb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Convert<K>(c.log, Flags{}), c.text);
    }
}

TYPED_TEST(ConvertTest, Directions)
{
    using K = TypeParam;
    // A CR before the marker is no character of the read: the marker stays
    // the first. After a kept read without a TAB, the next read still starts
    // at its marker.
    const std::string log = "<\t41\n>no tab\n>\t42\n?\t43\n<no tab\n" + LogLine('<', "host") + LogLine('>', "keys") +
                            "\r<\t44\n" + "\r\r>\t45\n";
    const struct {
        char option;
        std::string text;
    } cases[] = {
        {'-', "ABChostkeysDE"},
        {'I', "BkeysE"},
        {'O', "AhostD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        EXPECT_EQ(Convert<K>(log, Option(c.option)), c.text);
    }
    Flags neither = Option('I');
    neither.KeepOutput = 0;
    EXPECT_EQ(Convert<K>(log, neither), "");
}

// A read takes at most 255 characters, so a longer log line arrives in
// pieces, and each piece is tested for its direction on its own.
TYPED_TEST(ConvertTest, ReadsOf255Characters)
{
    using K = TypeParam;
    const std::string head = "<\t41" + std::string(251, ' ');  // 255 characters
    EXPECT_EQ(Convert<K>(head + "\n", Flags{}), "A") << "the LF alone is a read without a field";
    EXPECT_EQ(Convert<K>(head + ">\t42\n", Flags{}), "AB");
    EXPECT_EQ(Convert<K>(head + ">\t42\n", Option('I')), "B");
    EXPECT_EQ(Convert<K>(head + "x\t42\n", Option('I')), "");
    // CRs are not characters of the text: they do not count toward the 255.
    const std::string crs = "<\t41" + std::string(100, '\r') + std::string(251, ' ') + ">\t42\n";
    EXPECT_EQ(Convert<K>(crs, Option('I')), "B");
}

// A line many reads long: the reads in it without a TAB give nothing, and
// one that starts with a direction marker and a TAB is kept wherever the
// line has it, as long as it starts a read. CRs are not characters, so a
// log with a CR among every 200 bytes has the same reads and the same text,
// its reads cut one by one.
TYPED_TEST(ConvertTest, LinesManyReadsLong)
{
    using K = TypeParam;
    const auto x = [](std::size_t n) { return std::string(n, 'x'); };
    const auto withCrs = [](const std::string& log) {
        std::string s;
        for (std::size_t i = 0; i < log.size(); ++i)
            s += i % 200 == 199 ? std::string("\r") + log[i] : std::string(1, log[i]);
        return s;
    };
    const struct {
        const char* name;
        std::string log;
        std::string text;
    } cases[] = {
        {"read_at_the_fourth_start", "<\t41\n" + x(3 * 255) + ">\t42\n", "AB"},
        {"tab_starts_a_read", "<\t41\n" + x(3 * 255 - 1) + ">\t42\n", "AB"},
        {"tab_ends_a_read", "<\t41\n" + x(3 * 255 - 2) + ">\t42\n", "A"},
        {"cr_not_counted", "<\t41\n" + x(100) + "\r" + x(2 * 255 - 100) + ">\t42\n", "AB"},
        {"zero_bytes_counted", "<\t41\n" + std::string(2 * 255, '\0') + ">\t42\n", "AB"},
        {"kept_read_first", "<\t41" + x(251) + x(255 * 4000) + ">\t42" + x(255 * 1000) + "\n<\t43\n", "ABC"},
        {"across_blocks", x(255 * 5000 + 7) + "\n" + x(255 * 9000) + ">\t4142\n", "AB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (std::size_t block : {std::size_t(4096), kBlock}) {
            EXPECT_EQ(Convert<K>(c.log, Flags{}, block), c.text);
            EXPECT_EQ(Convert<K>(withCrs(c.log), Flags{}, block), c.text);
        }
    }
    // The short lines' reads cut by every block boundary.
    for (const auto& c : cases)
        for (std::size_t block = 1; c.log.size() < 2000 && block <= c.log.size() + 1; ++block)
            ASSERT_EQ(Convert<K>(c.log, Flags{}, block), c.text) << c.name << ", block " << block;
}

// What the text receives for each line end of the data, under each option.
TYPED_TEST(ConvertTest, LineEnds)
{
    using K = TypeParam;
    const struct {
        std::string bytes, none, c, p;
    } cases[] = {
        {"\r\n", "\r\r\n", "\r\n", ""},
        {"\r\n\r\n", "\r\r\n\r\r\n", "\r\n\r\n", "\r\r\n"},
        {"\r", "\r", "\r\n", ""},
        {"\n", "\r\n", "", ""},
        {"\f", "\f", "\f", "\f"},
        {"ab\r\n\r\ncd\r\nef", "ab\r\r\n\r\r\ncd\r\r\nef", "ab\r\n\r\ncd\r\nef", "ab\r\r\ncdef"},
        {"\n\nab", "\r\n\r\nab", "ab", "ab"},
        {"\r\rab", "\r\rab", "\r\n\r\nab", "\r\r\nab"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        // Both as a common log line and as a short one.
        std::string digits;
        for (char b : c.bytes)
            digits += LogLine('<', std::string(1, b)).substr(2, 2);
        for (const std::string& log : {LogLine('<', c.bytes), "<\t" + digits + "\n"}) {
            EXPECT_EQ(Convert<K>(log, Option('-')), c.none);
            EXPECT_EQ(Convert<K>(log, Option('C')), c.c);
            EXPECT_EQ(Convert<K>(log, Option('P')), c.p);
        }
    }
    // Each entry joins its own paragraphs: LFs at the ends of two entries
    // are two single ones.
    EXPECT_EQ(Convert<K>(LogLine('<', "a\r") + LogLine('<', "\rb"), Option('P')), "ab");
}

TYPED_TEST(ConvertTest, AcrossEntries)
{
    using K = TypeParam;
    const auto log = [](const std::string& digits) { return "<\t" + digits + "\n"; };
    const std::string road = log("48656C6C 6F0D0A1B 5B324A21");
    EXPECT_EQ(Convert<K>(road, Option('-')), "Hello\r\r\n!");
    EXPECT_EQ(Convert<K>(road, Option('C')), "Hello\r\n!");
    EXPECT_EQ(Convert<K>(road, Option('A')), "Hello\r\r\n[2J!");
    EXPECT_EQ(Convert<K>("", Option('-')), "");
    EXPECT_EQ(Convert<K>(log("6162") + log("6364"), Option('-')), "abcd") << "nothing between entries";
    // A CR ending one entry and a LF starting the next are handled apart.
    EXPECT_EQ(Convert<K>(log("610D") + log("0A62"), Option('-')), "a\r\r\nb");
    EXPECT_EQ(Convert<K>(log("610D") + log("0A62"), Option('C')), "a\r\nb");
    // Each entry joins its own paragraphs: LFs at the ends of two entries are two single ones.
    EXPECT_EQ(Convert<K>(log("610D") + log("0D62"), Option('P')), "ab");
    EXPECT_EQ(Convert<K>(log("41 00 42"), Option('-')), "AB");
    EXPECT_EQ(Convert<K>(log("0D 00 41"), Option('-')), "\rA");
}

// Log lines in the client's layout, and the same with each thing that
// makes a line leave the common shape: every kernel gives the scalar
// kernel's text for each, under every option.
TYPED_TEST(ConvertTest, CommonLinesAndTheirNeighbours)
{
    using K = TypeParam;
    const std::string full = LogLine('<', "Hello, world! ok");
    std::vector<std::string> lines;
    for (const char* bytes : {"Hello, world! ok", "Hello", "Hello, world!", "x", "", "\r\n", "ab\r\ncd\r\nef\r\ngh",
                              "\x1b[2J\x1b[1mTitle\x1b[0m", "typed\r", "ls -l\r", "text\t\x7f\x80\xff\x1f",
                              "0123456789abcde\x1b", "\f\f\n\n\n\r\r", "abc\x1f", "abc\x7f", "abc ~", "\x1f",
                              "0123456789abcde\x7f"}) {
        lines.push_back(LogLine('<', bytes));
        lines.push_back(LogLine('>', bytes));
        lines.push_back(LogLine('?', bytes));
    }
    // Each change to the full line, and to one of two groups and a half;
    // digits that are one off a hex digit's range at a second digit's place.
    const std::string partial = LogLine('<', "Hello, wor");
    const std::vector<std::pair<std::size_t, std::string>> changes = {
        {1, " "},     {2, "g"},     {5, "\t"},   {9, "0"},    {10, "\t"},  {10, "0"},      {19, "\r"},
        {19, std::string(1, '\0')}, {28, "x"},   {36, " "},   {37, "1"},   {37, "\t"},     {40, "\r"},
        {40, "0"},    {40, "\n"},   {41, "\n"},  {41, "\r"},  {42, std::string(1, '\0')}, {0, "\r"},
        {0, std::string(1, '\0')},  {0, "\n"},   {0, "\t"},   {3, "a"},    {3, "."},    {20, "\x80"},
        {3, "/"},     {3, ":"},     {3, "@"},    {3, "G"},    {3, "`"},    {3, "g"},       {3, "F"},
        {3, "f"},     {3, "9"},     {26, "5"},   {27, "5"},   {33, "5"},   {39, "5"},
    };
    for (const auto& [at, with] : changes) {
        lines.push_back(std::string(full).replace(at, with.size(), with));
        lines.push_back(std::string(partial).replace(at, with.size(), with));
    }
    lines.push_back(full.substr(0, 45) + std::string(40, 'x') + "\r\n");  // a LF past 64 bytes
    lines.push_back("<\t48656C6C 6F\n");                                    // a LF inside the window
    lines.push_back("<\t48656c6c 6f20776f 726c6421 206f6b20\r\n");            // lower case, no ASCII column
    for (const std::string& line : lines)
        for (char opt : kOptions) {
            SCOPED_TRACE(testing::Message() << testing::PrintToString(line) << " /" << opt);
            ASSERT_EQ(Convert<K>(line + full, Option(opt)), Convert<Scalar>(line + full, Option(opt)));
        }
}

// Every kernel's shortcut takes the common line whole, and gives the text
// the steps give it.
TYPED_TEST(ConvertTest, ShortcutTakesTheCommonLine)
{
    using K = TypeParam;
    for (const char* bytes : {"Hello, world! ok", "Hello", "a\x1b[2Jb\r\n", "typed\r", "\n\nab", "\r\rab"})
        for (char opt : kOptions) {
            const std::string line = LogLine('<', bytes);
            SCOPED_TRACE(testing::Message() << testing::PrintToString(std::string(bytes)) << " /" << opt);
            const Taken taken = TakeLine<K>(line, line.size(), TablesOf(Option(opt)));
            EXPECT_EQ(taken.end, static_cast<long>(line.size()));
            EXPECT_EQ(taken.text, Convert<Scalar>(line, Option(opt)));
        }
}

// Logs that cross a block's end at every place that matters: a read of 255
// characters, a CR, a Ctrl-Z, a TAB, a digit group, an escape sequence.
std::vector<std::string> TrickyLogs()
{
    std::vector<std::string> logs;
    std::string a;
    for (const char* bytes : {"Hello, world! ok", "\x1b[2Jclear\r\n", "ab", "typed\r", "\r\n\r\n"})
        a += LogLine('<', bytes) + LogLine('>', bytes);
    logs.push_back(a);
    logs.push_back("<\t41" + std::string(251, ' ') + ">\t42\n" + "<\t41" + std::string(60, '\r') +
                   std::string(251, ' ') + "x\t43\r\n");
    logs.push_back(LogLine('<', "before") + "<\t4142\x1a" + LogLine('<', "after"));
    logs.push_back("<\t41\r\r\r\r42\r\n<\t\r\r43 44\n\t" + std::string(300, '4') + "\n<\t45");
    logs.push_back(Bytes("<\t41\0\t42\n\0<\t43\n<\t4\0" "4\n"));
    return logs;
}

TYPED_TEST(ConvertTest, EveryBlockBoundary)
{
    using K = TypeParam;
    for (const std::string& log : TrickyLogs())
        for (char opt : kOptions) {
            const std::string whole = Convert<K>(log, Option(opt));
            ASSERT_EQ(whole, Convert<Scalar>(log, Option(opt)));
            for (std::size_t block = 1; block <= log.size() + 1; ++block) {
                SCOPED_TRACE(testing::Message() << "block " << block << " /" << opt << " " << testing::PrintToString(log));
                ASSERT_EQ(Convert<K>(log, Option(opt), block), whole);
            }
        }
}

// Large logs of random reads, in the blocks the program reads and in small
// ones: the same text as the scalar kernel's.
TYPED_TEST(ConvertTest, LargeLogsInBlocksOfAnySize)
{
    using K = TypeParam;
    std::mt19937 rng(7);
    const char alphabet[] = "<>\t\r\n 0123456789ABCDEF\0\x1a";
    for (int round = 0; round < 4; ++round) {
        std::string log;
        while (log.size() < (3u << 20)) {
            if (rng() % 2) {
                log += LogLine("<>"[rng() % 2], "some text\r\n\x1b[1m" + std::to_string(rng()));
                continue;
            }
            const int len = rng() % 8 == 0 ? static_cast<int>(rng() % 700) : static_cast<int>(rng() % 60);
            log += "<>"[rng() % 2];
            log += '\t';
            for (int k = 0; k < len; ++k) {
                const unsigned r = rng() % 100;
                log += r < 90 ? alphabet[6 + r % 17] : alphabet[r % (sizeof alphabet - 2)];
            }
            log += rng() % 2 ? "\r\n" : "\n";
        }
        if (round < 3)  // Ctrl-Z only in the last round, so most of each log is read
            for (char& c : log)
                if (c == '\x1a')
                    c = 'A';
        const Flags f = Option("-IO"[round % 3]);
        SCOPED_TRACE(round);
        const std::string want = Convert<Scalar>(log, f);
        ASSERT_EQ(Convert<K>(log, f), want);
        ASSERT_EQ(Convert<K>(log, f, 4099), want);
    }
}

// A pipe gives what it has: reads of any size, as many as it takes.
TYPED_TEST(ConvertTest, PiecesOfAnySize)
{
    using K = TypeParam;
    for (const std::string& log : TrickyLogs()) {
        const std::string whole = Convert<K>(log, Flags{});
        for (std::size_t piece : {1u, 2u, 3u, 7u, 63u, 64u, 65u, 255u, 256u})
            for (std::size_t block : {64u, 300u, 4096u}) {
                SCOPED_TRACE(testing::Message() << "piece " << piece << " block " << block);
                ASSERT_EQ(Convert<K>(log, Flags{}, block, piece), whole);
            }
    }
}

// A pipe's reads change size: a short read after a long one leaves the
// long one's bytes past the new end, where a LF must not be taken for the
// end of a read.
TYPED_TEST(ConvertTest, ReadsThatChangeSize)
{
    using K = TypeParam;
    struct Varying : LogSource {
        std::string_view rest;
        std::array<std::size_t, 3> sizes{};
        std::size_t k = 0;
        long Read(char* buf, std::size_t cap) override
        {
            const std::size_t n = std::min({cap, sizes[k++ % sizes.size()], rest.size()});
            rest.copy(buf, n);
            rest.remove_prefix(n);
            return static_cast<long>(n);
        }
    };
    // A second line that goes on past where the first one ended, with a TAB
    // and digits in that part of the line, which a read ended too early would
    // take for a field.
    const std::string pad(kMaxEntry - 2, ' ');
    const std::string a = "<\t41" + pad + "\tAAAA\n", b = "<\t42" + pad + "\tBBBBx\t43\n";
    std::string log;
    for (int i = 0; i < 40; ++i)
        log += a + b;
    const std::string want = Convert<Scalar>(log, Flags{});
    for (std::size_t cut = 1; cut < b.size(); ++cut) {
        Varying in;
        in.rest = log;
        in.sizes = {a.size(), cut, b.size() - cut};
        StringSink out;
        ConvertLog<K>(in, out, Flags{}, 4096);
        SCOPED_TRACE(cut);
        ASSERT_EQ(out.text, want);
    }
}

// Many lines and many blocks: every text in order, none lost.
TYPED_TEST(ConvertTest, ManyLines)
{
    using K = TypeParam;
    std::string log, want;
    for (int i = 0; i < 100000; ++i) {
        const std::string n = std::to_string(i);
        log += LogLine("<>"[i % 2], n + "\r");
        want += n + "\r\n";
    }
    EXPECT_EQ(Convert<K>(log, Option('C'), 4096), want);
}

// Logs from a connection nobody controlled: every kernel gives the scalar
// kernel's text, in blocks of any size.
TYPED_TEST(ConvertTest, SameAsScalarOnRandomLogs)
{
    using K = TypeParam;
    std::mt19937 rng(3);
    const std::string pieces[] = {"41", "1B", "0D", "0A", "0C", "00", "7F", "C9", "20", "1b5b32", "6", "zz",
                                  " ",  "\t", "\r", ".",  "\n", "48656C6C", "6F20776F", "5B4B"};
    for (int round = 0; round < 300; ++round) {
        std::string log;
        for (int line = 0; line < 40; ++line) {
            if (rng() % 2) {
                std::string bytes;
                for (int k = rng() % 17; k > 0; --k)
                    bytes += static_cast<char>(rng() % 3 ? 0x20 + rng() % 0x5f : rng());
                log += LogLine("<>?"[rng() % 3], bytes);
                continue;
            }
            log += "<>?"[rng() % 3];
            log += '\t';
            for (int k = rng() % (rng() % 9 == 0 ? 120 : 14); k > 0; --k)
                log += pieces[rng() % (sizeof pieces / sizeof pieces[0])];
            log += rng() % 4 ? "\r\n" : "\n";
        }
        const Flags f = Option(kOptions[rng() % (sizeof kOptions - 1)]);
        SCOPED_TRACE(round);
        ASSERT_EQ(Convert<K>(log, f, 1 + rng() % 512), Convert<Scalar>(log, f));
    }
}

// Logs of text in a code page and in UTF-8: letters, line drawing, pieces
// of UTF-8 whole and cut, bytes that are no character, among escapes and
// line ends, in common lines and in lines that go step by step.
std::vector<std::string> CharsetLogs()
{
    std::vector<std::string> logs;
    std::string a;
    for (const char* bytes : {"Hello Bj\x9brn \x9d" "deg\x86rd", "\xc9\xcd\xcd\xbb\r\n", "\xc3\xa9t\xc3\xa9 \xe2\x82\xac",
                              "\x1b[2J\x9b\r\n", "\xf0\x9f\x98\x80 \xc3", "\x81\x85\xa0\r\r\n\n"})
        a += LogLine('<', bytes) + LogLine('>', bytes);
    a += "<\t9B 9D\r\n>\tC3A9C3\n<\tE2\r\n<\t8295\n\tC\n<\t" + std::string(39, 'C') + "\n";
    logs.push_back(a);
    logs.push_back("<\t41\r\r\r\r9B\r\n<\t\r\rC3 A9\n\t" + std::string(300, 'C') + "\n<\tE2");
    return logs;
}

// The longest text a log of its size makes: reads of a TAB and 39 digits,
// each pair of them a character of three bytes in UTF-8, so that a block's
// text is nearly one and a half times the block.
std::string WidestLog(int reads)
{
    std::string log;
    for (int i = 0; i < reads; ++i) {
        log += '\t';
        for (int k = 0; k < 19; ++k)
            log += "CD";
        log += "C\n";
    }
    return log;
}

// Under /e every kernel gives the scalar kernel's text, in blocks of any
// size; and without /e the text is the same but for the characters from
// 0x80 up: every other decision is made as before. (Under /p a character
// between two line ends keeps them single, where without it they are a
// paragraph's end.)
TYPED_TEST(ConvertTest, CharsetsInBlocksOfAnySize)
{
    using K = TypeParam;
    for (const std::string& log : CharsetLogs())
        for (const char* name : kSomeCharsets)
            for (char opt : kOptions) {
                if (!opt)
                    continue;
                const Flags f = WithCharset(Option(opt), name);
                const std::string whole = Convert<K>(log, f);
                ASSERT_EQ(whole, Convert<Scalar>(log, f));
                std::string ascii;
                for (char c : whole)
                    if (static_cast<unsigned char>(c) < 0x80)
                        ascii += c;
                if (opt != 'P') {
                    ASSERT_EQ(ascii, Convert<K>(log, Option(opt))) << "/e" << name << " /" << opt;
                }
                for (std::size_t block = 1; block <= log.size() + 1; ++block) {
                    SCOPED_TRACE(testing::Message() << "block " << block << " /" << opt << " /e" << name);
                    ASSERT_EQ(Convert<K>(log, f, block), whole);
                }
            }
}

// A block's text under /e has room for the longest text its log can make.
TYPED_TEST(ConvertTest, WidestTextFitsItsBlock)
{
    using K = TypeParam;
    const std::string log = WidestLog(400);
    std::string want;
    for (int i = 0; i < 400; ++i) {
        for (int k = 0; k < 19; ++k)
            want += "\xe2\x95\x90";  // 0xCD in code page 437
        want += "\xe2\x95\xa9";      // 0xCA: the odd digit paired with an A
    }
    const Flags f = WithCharset(Flags{}, "437");
    for (std::size_t block : {1u, 40u, 41u, 255u, 256u, 1000u, 4096u, 8192u, 16400u, 16401u}) {
        SCOPED_TRACE(block);
        ASSERT_TRUE(Convert<K>(log, f, block) == want);
        if (block >= 1000) {
            ASSERT_TRUE(Convert<K>(log, f, block, ~std::size_t(0), 3) == want);
        }
    }
}

// Logs whose regions start and end at the places that matter: lines cut at
// every byte by the blocks, a line without a LF over many blocks, a Ctrl-Z,
// reads of 255 characters and CRs around the LFs that end regions.
std::vector<std::string> RegionLogs()
{
    std::vector<std::string> logs = TrickyLogs();
    std::string mixed;
    for (int i = 0; i < 30; ++i)
        mixed += LogLine("<>"[i % 2], "line " + std::to_string(i) + "\r\n") + (i % 7 ? "" : "\r\r\n\n");
    logs.push_back(mixed);
    logs.push_back(mixed.substr(0, 500) + "<\t" + std::string(2000, '4') + mixed.substr(500));
    logs.push_back(mixed.substr(0, 700) + "\x1a" + mixed.substr(700));
    logs.push_back("<\t" + std::string(1500, '5'));
    return logs;
}

// On any number of threads the text is the one thread's, whatever the size
// of the blocks and so of the regions.
TEST(ConvertInThreads, SameTextAsOneThread)
{
    const Engine& e = ChosenEngine();
    for (const std::string& log : RegionLogs())
        for (char opt : kOptions) {
            const std::string want = quorvane::Convert(e, log, Option(opt), kBlock);
            for (std::size_t block = 1; block <= log.size() + 1; block += block < 24 ? 1 : block / 4)
                for (unsigned threads : {3u}) {
                    SCOPED_TRACE(testing::Message() << "block " << block << ", " << threads << " threads, /" << opt << " "
                                                    << testing::PrintToString(log.substr(0, 60)));
                    ASSERT_EQ(quorvane::Convert(e, log, Option(opt), block, ~std::size_t(0), threads), want);
                }
        }
}

// Under /e too, on any number of threads: the characters of a region's
// text take more room than its log.
TEST(ConvertInThreads, SameTextAsOneThreadWithCharsets)
{
    const Engine& e = ChosenEngine();
    std::vector<std::string> logs = CharsetLogs();
    logs.push_back(WidestLog(100));
    for (const std::string& log : logs)
        for (const char* name : {"1252", "utf8"})
            for (char opt : {'-', 'P'}) {
                const Flags f = WithCharset(Option(opt), name);
                const std::string want = quorvane::Convert(e, log, f, kBlock);
                for (std::size_t block = 1; block <= log.size() + 1; block += block < 24 ? 1 : block / 4) {
                    SCOPED_TRACE(testing::Message() << "block " << block << " /" << opt << " /e" << name);
                    ASSERT_EQ(quorvane::Convert(e, log, f, block, ~std::size_t(0), 3), want);
                }
            }
}

// A file may give fewer bytes at a place than asked for: each region still
// ends after the LF that ends it, looked for only from its block's end on.
TEST(ConvertInThreads, ShortReadsAtTheirPlaces)
{
    const Engine& e = ChosenEngine();
    for (const std::string& log : RegionLogs()) {
        const std::string want = quorvane::Convert(e, log, Flags{}, kBlock);
        for (const auto& [block, piece] : {std::pair<std::size_t, std::size_t>{7, 1}, {40, 1}, {64, 5}, {250, 5}}) {
            SCOPED_TRACE(testing::Message() << "block " << block << ", pieces of " << piece << " "
                                            << testing::PrintToString(log.substr(0, 60)));
            ASSERT_EQ(quorvane::Convert(e, log, Flags{}, block, piece, 3), want);
        }
    }
}

// A log on disk that grows while it is converted, a session still being
// logged: the last region reads on to the log's end, as one thread does,
// past the size the log had when the run began.
TEST(ConvertInThreads, LogThatGrowsIsReadToItsEnd)
{
    struct Growing : MemorySource {
        Growing(std::string_view log, std::uint64_t at_start) : MemorySource(log), size(at_start) {}
        bool Size(std::uint64_t& s) override
        {
            s = size;
            return true;
        }
        std::uint64_t size;
    };
    std::string log;
    for (int i = 0; i < 40; ++i)
        log += LogLine("<>"[i % 2], "line " + std::to_string(i) + "\r\n");
    const std::string want = quorvane::Convert(ChosenEngine(), log, Flags{}, kBlock);
    for (std::uint64_t at_start : {log.size() / 2, log.size() / 2 + 1, std::uint64_t(1024)}) {
        SCOPED_TRACE(at_start);
        Growing in(log, at_start);
        StringSink out;
        ConvertLog(in, out, Flags{}, 256, 3);
        EXPECT_EQ(out.text, want);
    }
}

// A log on disk whose last line is half written when the run begins, and
// which grows once while it is converted: its reads see its first `before`
// bytes, then all of it. When it grows is chosen by who reads where. The
// region whose block starts in the last line looks for its start first at
// place `look`, the place before its block, and the region before it reads
// on to the old end:
//  - kLookerFirst: the log grows just after the thread that read at `look`
//    has read at the old end and found nothing more; until then, the reads
//    of the other threads at the old end or past it wait;
//  - kReaderFirst: the log grows just after another thread has read at the
//    old end and found nothing more; until then, the read at `look` waits.
// A wait that lasts ten seconds ends anyway, the log grows then, and
// planned says that it did not grow as planned.
class GrowsOnce : public LogSource {
public:
    enum Order { kLookerFirst, kReaderFirst };
    GrowsOnce(std::string_view log, std::uint64_t before_growing, std::uint64_t look_at, Order first)
        : whole(log), before(before_growing), look(look_at), order(first) {}
    long Read(char*, std::size_t) override { return -1; }
    bool Size(std::uint64_t& s) override
    {
        s = before;
        return true;
    }
    long ReadAt(char* buf, std::size_t cap, std::uint64_t at) override
    {
        std::unique_lock<std::mutex> lock(m);
        if (at == look && looker == std::thread::id())
            looker = std::this_thread::get_id();
        const bool looking = std::this_thread::get_id() == looker;
        const bool waits = order == kLookerFirst ? !looking && at >= before : at == look;
        if (waits && !grown && !grew.wait_for(lock, std::chrono::seconds(10), [&] { return grown; })) {
            planned = false;
            Grow();
        }
        const std::uint64_t size = grown ? whole.size() : before;
        const std::size_t n = at >= size ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(cap, size - at));
        std::memcpy(buf, whole.data() + at, n);
        if (!grown && at >= before && (order == kLookerFirst ? looking : !looking && at == before))
            Grow();
        return static_cast<long>(n);
    }
    bool planned = true;

private:
    void Grow()
    {
        grown = true;
        grew.notify_all();
    }
    const std::string_view whole;
    const std::uint64_t before, look;
    const Order order;
    std::mutex m;
    std::condition_variable grew;
    std::thread::id looker;
    bool grown = false;
};

// A session still being logged: the last line is half written when the
// run begins, its rest and more lines come while regions look for their
// starts and read to their ends. Whichever of them sees the log's end
// first, the text is the log as it stood at some moment: all of it when
// the region after the last LF looked first and waits for the text before
// it, the log as it began when the region before read to the end first and
// ended the log there.
TEST(ConvertInThreads, LogThatGrowsWhileRegionsLook)
{
    constexpr std::size_t block = 256;
    const struct {
        const char* name;
        std::size_t lf_before_mark;  // where the last LF is when the run begins, before a block's end
        std::size_t past_mark;       // how far the half line goes past the block's end then
        std::size_t rest;            // how many more characters come to end the line
        GrowsOnce::Order first;
        const char* unit;            // what the last line is made of, over and over
    } cases[] = {
        {"looker_first", 5, 3, 3 * block / 2 * 2, GrowsOnce::kLookerFirst, "6"},
        {"looker_first_short_rest", 5, 3, 30, GrowsOnce::kLookerFirst, "6"},
        {"looker_first_line_across_the_mark", 20, 40, 600, GrowsOnce::kLookerFirst, "6"},
        {"looker_first_half_line_ends_at_the_mark", 5, 0, 30, GrowsOnce::kLookerFirst, "6"},
        {"looker_first_fields_all_along_the_line", 20, 40, 600, GrowsOnce::kLookerFirst, "41\t"},
        {"looker_first_fields_and_a_short_rest", 20, 40, 30, GrowsOnce::kLookerFirst, "41\t"},
        {"reader_first", 5, 3, 3 * block / 2 * 2, GrowsOnce::kReaderFirst, "6"},
        {"reader_first_short_rest", 5, 3, 30, GrowsOnce::kReaderFirst, "6"},
        {"reader_first_line_across_the_mark", 20, 40, 30, GrowsOnce::kReaderFirst, "6"},
        {"reader_first_fields_all_along_the_line", 20, 40, 30, GrowsOnce::kReaderFirst, "41\t"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t mark = 16 * block;
        std::string log;
        for (int i = 0; log.size() < mark - c.lf_before_mark - 60; ++i)
            log += LogLine("<>"[i % 2], "line " + std::to_string(i) + "\r\n");
        log += "<\t" + std::string(mark - c.lf_before_mark - log.size() - 3, '4') + "\n";
        ASSERT_EQ(log.size(), mark - c.lf_before_mark);
        std::string line;
        while (line.size() < c.lf_before_mark + c.past_mark - 2 + c.rest)
            line += c.unit;
        log += "<\t" + line.substr(0, c.lf_before_mark + c.past_mark - 2);
        const std::size_t before = log.size();
        log += line.substr(c.lf_before_mark + c.past_mark - 2, c.rest) + "\n";
        for (int i = 0; i < 50; ++i)
            log += LogLine('<', "APPENDED " + std::to_string(10000 + i) + "\r\n");
        const std::string text =
            quorvane::Convert(ChosenEngine(), c.first == GrowsOnce::kLookerFirst ? log : log.substr(0, before),
                              Flags{}, kBlock);
        GrowsOnce in(log, before, mark - 1, c.first);
        StringSink out;
        ConvertLog(in, out, Flags{}, block, 3);
        EXPECT_TRUE(in.planned) << "the log did not grow as planned";
        EXPECT_EQ(out.text, text);
    }
}

// A thread that waits is woken when what it waits for has come, its turn,
// a free text or the end of the log, and not when another thread's has:
// here with regions that hand their whole text over and regions whose
// long line comes in pieces and that write in their turn.
TEST(ConvertInThreads, ThreadsWokenOnlyForWhatTheyWaitFor)
{
    std::mt19937 rng(5);
    std::string log;
    while (log.size() < (1u << 20))
        log += rng() % 9 ? LogLine("<>"[rng() % 2], "text " + std::to_string(rng()) + "\r\n")
                         : "<\t" + std::string(rng() % 9000, '4') + "\n";
    const std::string want = quorvane::Convert(ChosenEngine(), log, Flags{}, kBlock);
    for (std::size_t block : {1000u, 4096u, 65536u}) {
        SCOPED_TRACE(block);
        const Wakes before = WakesSoFar();
        ASSERT_EQ(quorvane::Convert(ChosenEngine(), log, Flags{}, block, ~std::size_t(0), kMaxThreads), want);
        EXPECT_EQ(WakesSoFar().idle - before.idle, 0u) << "of " << WakesSoFar().all - before.all << " wake-ups";
    }
}

// A log read at its places that counts the bytes it gives.
class Counted : public MemorySource {
public:
    using MemorySource::MemorySource;
    long ReadAt(char* buf, std::size_t cap, std::uint64_t at) override
    {
        const long n = MemorySource::ReadAt(buf, cap, at);
        given += n > 0 ? static_cast<std::uint64_t>(n) : 0;
        return n;
    }
    std::atomic<std::uint64_t> given{0};
};

// A log line many blocks long: the regions it reads over are passed at
// once, when the region it starts in is out. The threads that looked
// through their blocks for a LF are woken once for it, not once for each
// region passed (and at most once more at the start and once at the end),
// and the blocks it reads over are not looked through again.
TEST(ConvertInThreads, LineManyBlocksLongIsPassedAtOnce)
{
    constexpr std::size_t block = 4096;
    for (const std::string& log : {"<\t" + std::string(64 * block, '4'), "<\t41\n<\t" + std::string(64 * block, '4') +
                                                                              "\n" + LogLine('<', "after")}) {
        SCOPED_TRACE(log.size());
        const Wakes before = WakesSoFar();
        Counted in(log);
        StringSink out;
        ConvertLog(in, out, Flags{}, block, kMaxThreads);
        ASSERT_EQ(out.text, quorvane::Convert(ChosenEngine(), log, Flags{}, kBlock));
        EXPECT_LE(WakesSoFar().all - before.all, 3u * kMaxThreads);
        EXPECT_LE(in.given, log.size() + kMaxThreads * block) << "bytes read";
    }
}

// A log whose long first line's region is read by one thread. That
// thread's reads from place hold on wait until other threads have looked
// through the two blocks after the first, so that their regions have found
// no start; its reads after the line wait until another thread has read
// there too. Each waits ten seconds at most; planned says whether what it
// waited for came.
class OthersReadAfter : public MemorySource {
public:
    OthersReadAfter(std::string_view log, std::size_t block_size, std::uint64_t after_line)
        : MemorySource(log), block(block_size), hold(4 * block_size), after(after_line) {}
    long ReadAt(char* buf, std::size_t cap, std::uint64_t at) override
    {
        std::unique_lock<std::mutex> lock(m);
        if (at == 0 && first == std::thread::id())
            first = std::this_thread::get_id();
        const bool mine = std::this_thread::get_id() == first;
        const auto waited = [&](auto ready) {
            if (!read.wait_for(lock, std::chrono::seconds(10), ready))
                planned = false;
        };
        if (mine && at >= hold && at < after)
            waited([&] { return looked >= 2 * block; });
        if (mine && at >= after)
            waited([&] { return others; });
        lock.unlock();
        const long n = MemorySource::ReadAt(buf, cap, at);
        lock.lock();
        if (!mine && n > 0 && at + 1 >= block && at + 1 < 3 * block)
            looked += static_cast<std::uint64_t>(n);
        others = others || (!mine && at >= after);
        read.notify_all();
        return n;
    }
    bool planned = true;

private:
    const std::uint64_t block, hold, after;
    std::mutex m;
    std::condition_variable read;
    std::thread::id first;
    std::uint64_t looked = 0;
    bool others = false;
};

// The threads that wait in the regions a long line reads over go on as
// soon as the line's region is out, not when the log ends: the thread that
// converted the line does not convert what comes after alone.
TEST(ConvertInThreads, ThreadsInRegionsReadOverGoOnAtOnce)
{
    constexpr std::size_t block = 4096;
    std::string lines;
    for (int i = 0; lines.size() < 32 * block; ++i)
        lines += LogLine("<>"[i % 2], "line " + std::to_string(i) + "\r\n");
    const std::string line = "<\t" + std::string(16 * block, '4') + "\n", log = line + lines;
    OthersReadAfter in(log, block, line.size());
    StringSink out;
    ConvertLog(in, out, Flags{}, block, 3);
    EXPECT_TRUE(in.planned) << "the blocks after the first were not looked through, or no other thread read after the line";
    EXPECT_EQ(out.text, quorvane::Convert(ChosenEngine(), log, Flags{}, kBlock));
}

// Runs fn on a thread of its own and waits, polling the thread's state,
// until it is asleep in a wait; then runs wake, and gives fn's result, or
// runs give_up first when fn has not returned ten seconds later.
template <class Fn, class Wake, class GiveUp>
auto WakesOrGivesUp(Fn fn, Wake wake, GiveUp give_up)
{
    std::atomic<pid_t> tid{0};
    auto result = std::async(std::launch::async, [&] {
        tid = static_cast<pid_t>(syscall(SYS_gettid));
        return fn();
    });
    for (;;) {
        const pid_t t = tid.load();
        const std::string stat = t ? quorvane::testing_files::ReadFile("/proc/self/task/" + std::to_string(t) + "/stat") : "";
        const std::size_t name_end = stat.rfind(')');
        if (name_end != std::string::npos && name_end + 2 < stat.size() && stat[name_end + 2] == 'S')
            break;
        usleep(1000);
    }
    wake();
    if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
        give_up();
    return result.get();
}

// The turns told of a text: region k's, one byte, ending at place end.
void HandOne(Turns& turns, unsigned seat, unsigned free, std::uint64_t k, const char* text, std::uint64_t end,
             bool ends_log = false)
{
    turns.Hand(seat, free, k, text, 1, RegionEnd{end, 0, ends_log, false});
}

// A thread waiting in a region that the text before it reaches over is
// woken when that text is out, and goes on.
TEST(Turns, WaiterInARegionReadOverIsWoken)
{
    StringSink out;
    Turns turns(out, 100);
    turns.Open();
    std::uint64_t k0, k1;
    unsigned f0, f1;
    ASSERT_TRUE(turns.Take(0, k0, f0));
    ASSERT_TRUE(turns.Take(1, k1, f1));
    ASSERT_EQ(k1, 1u);
    const Turns::Turn got = WakesOrGivesUp([&] { return turns.Await(1, k1); },
                                           [&] { HandOne(turns, 0, f0, k0, "A", 250); },
                                           [&] { HandOne(turns, 0, f0 ^ 1, 2, "", 300, true); });
    EXPECT_EQ(got, Turns::Turn::kReadOver);
    EXPECT_EQ(out.text, "A");
}

// A thread whose texts all wait to go out waits for one of them, and is
// woken when the thread that writes has written it.
TEST(Turns, WaiterForAFreeTextIsWoken)
{
    StringSink out;
    Turns turns(out, 100);
    turns.Open();
    std::uint64_t k0, k;
    unsigned f0, f;
    ASSERT_TRUE(turns.Take(0, k0, f0));
    for (const char* text : {"B", "C"}) {
        ASSERT_TRUE(turns.Take(1, k, f));
        HandOne(turns, 1, f, k, text, 100 * k + 50);
    }
    std::uint64_t next = 0;
    const bool taken = WakesOrGivesUp([&] { return turns.Take(1, next, f); },
                                      [&] { HandOne(turns, 0, f0, k0, "A", 50); },
                                      [&] {
                                          std::uint64_t last;
                                          unsigned g;
                                          ASSERT_TRUE(turns.Take(0, last, g));
                                          HandOne(turns, 0, g, last, "", 10000, true);
                                      });
    EXPECT_TRUE(taken);
    EXPECT_EQ(next, 3u);
    EXPECT_EQ(out.text, "ABC");
}

// A thread that waits for its region's turn is woken when the text before
// it is out, and holds the writing then.
TEST(Turns, WaiterForItsTurnIsWoken)
{
    StringSink out;
    Turns turns(out, 100);
    turns.Open();
    std::uint64_t k0, k1;
    unsigned f0, f1;
    ASSERT_TRUE(turns.Take(0, k0, f0));
    ASSERT_TRUE(turns.Take(1, k1, f1));
    const Turns::Turn got = WakesOrGivesUp([&] { return turns.Await(1, k1); },
                                           [&] { HandOne(turns, 0, f0, k0, "A", 150); },
                                           [&] { HandOne(turns, 0, f0 ^ 1, k1, "", 300, true); });
    ASSERT_EQ(got, Turns::Turn::kYours);
    out.Write("B", 1);
    turns.Pass(k1, RegionEnd{250, 0, true, false});
    EXPECT_EQ(out.text, "AB");
}

// A text file whose first write waits, ten seconds at most, until the log
// has been read at place from or past it; planned says whether it was.
class WritesAfterReading : public StringSink {
public:
    explicit WritesAfterReading(std::uint64_t place) : from(place) {}
    bool Write(const char* p, std::size_t n) override
    {
        std::unique_lock<std::mutex> lock(m);
        if (!waited && !read.wait_for(lock, std::chrono::seconds(10), [&] { return reached; }))
            planned = false;
        waited = true;
        lock.unlock();
        return StringSink::Write(p, n);
    }
    void Seen(std::uint64_t at)
    {
        std::lock_guard<std::mutex> lock(m);
        if (at >= from) {
            reached = true;
            read.notify_all();
        }
    }
    bool planned = true;

private:
    const std::uint64_t from;
    std::mutex m;
    std::condition_variable read;
    bool reached = false, waited = false;
};

// A thread whose region's text is whole hands it over and goes on to its
// next region, while the text before it is still being written: here the
// first text's write waits until a region two blocks on has been read.
TEST(ConvertInThreads, WholeTextsAreHandedOver)
{
    constexpr std::size_t block = 4096;
    std::string log;
    for (int i = 0; log.size() < 16 * block; ++i)
        log += LogLine("<>"[i % 2], "line " + std::to_string(i) + "\r\n");
    struct Seen : MemorySource {
        Seen(std::string_view text, WritesAfterReading& to) : MemorySource(text), out(to) {}
        long ReadAt(char* buf, std::size_t cap, std::uint64_t at) override
        {
            out.Seen(at);
            return MemorySource::ReadAt(buf, cap, at);
        }
        WritesAfterReading& out;
    };
    WritesAfterReading out(2 * block - 1);
    Seen in(log, out);
    ConvertLog(in, out, Flags{}, block, 2);
    EXPECT_TRUE(out.planned) << "the region two blocks on was not read while the first text was written";
    EXPECT_EQ(out.text, quorvane::Convert(ChosenEngine(), log, Flags{}, kBlock));
}

// A log of lines longer than its regions keeps to one thread, as its
// regions would wait for the one their line starts in; a log with lines at
// any of the places looked at gets its threads.
TEST(ThreadsFor, LinesLongerThanTheRegions)
{
    constexpr std::size_t block = 4096;
    std::string lines;
    for (int i = 0; lines.size() < 64 * block; ++i)
        lines += LogLine("<>"[i % 2], "line " + std::to_string(i) + "\r\n");
    const std::string one_line = "<\t" + std::string(64 * block, '4');
    const std::string few_lines = one_line + "\n" + one_line + "\n" + one_line;
    const unsigned threads = ThreadsFor(64 * block, block, UsableProcessors());
    const struct {
        const char* name;
        std::string log;
        unsigned threads;
    } cases[] = {
        {"lines", lines, threads},
        {"one_line", one_line, 1},
        {"few_lines", few_lines, 1},
        {"one_line_then_lines", one_line.substr(0, 32 * block) + "\n" + lines.substr(0, 32 * block), threads},
        {"lines_then_one_line", lines.substr(0, 4 * block) + one_line.substr(0, 60 * block), threads},
        {"a_lf_in_the_last_place", one_line.substr(0, 56 * block) + "\n" + one_line.substr(0, 8 * block), threads},
        {"too_small", lines.substr(0, 2 * kRegionsPerThread * block - 1), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemorySource in(c.log);
        EXPECT_EQ(ThreadsFor(in, c.log.size(), block), c.threads);
    }
}

// After a conversion at its places the log is left where one thread leaves
// it, which reads it a block at a time: at its end, or at the end of the
// block the Ctrl-Z that ends it is in; whoever reads it next goes on from
// there.
TEST(ConvertInThreads, LogLeftWhereOneThreadLeavesIt)
{
    constexpr std::size_t block = 256;
    std::string lines;
    for (int i = 0; lines.size() < 10 * block; ++i)
        lines += LogLine("<>"[i % 2], "line " + std::to_string(i) + "\r\n");
    const struct {
        const char* name;
        std::string log;
    } cases[] = {
        {"to_its_end", lines},
        {"ctrl_z_in_a_region", lines.substr(0, 3 * block + 10) + "\x1a" + lines.substr(3 * block + 10)},
        {"ctrl_z_last_of_a_block", lines.substr(0, 4 * block - 1) + "\x1a" + lines.substr(4 * block - 1)},
        {"ctrl_z_first_of_a_block", lines.substr(0, 4 * block) + "\x1a" + lines.substr(4 * block)},
        {"ctrl_z_in_the_last_block", lines + "\x1a" + "<\t41\n"},
        {"ctrl_z_first", "\x1a" + lines},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string rest[2];
        for (unsigned threads : {1u, 3u}) {
            MemorySource in(c.log);
            StringSink out;
            ConvertLog(in, out, Flags{}, block, threads);
            char buf[1024];
            for (long n; (n = in.Read(buf, sizeof buf)) > 0;)
                rest[threads > 1].append(buf, static_cast<std::size_t>(n));
        }
        EXPECT_EQ(c.log.size() - rest[1].size(), c.log.size() - rest[0].size()) << "where the log was left";
        EXPECT_TRUE(rest[1] == rest[0]);
    }
}

// One thread for each four regions, as many as the processors allow.
TEST(ThreadsFor, Table)
{
    constexpr std::size_t block = 1000;
    const struct {
        std::uint64_t size;
        unsigned cpus, threads;
    } cases[] = {
        {0, 15, 1},
        {2 * kRegionsPerThread * block - 1, 15, 1},
        {2 * kRegionsPerThread * block, 15, 2},
        {3 * kRegionsPerThread * block - 1, 15, 2},
        {3 * kRegionsPerThread * block, 15, 3},
        {kMaxThreads * kRegionsPerThread * block, 15, kMaxThreads},
        {std::uint64_t(1) << 40, 15, kMaxThreads},
        {std::uint64_t(1) << 40, kMaxThreads - 1, kMaxThreads - 1},
        {std::uint64_t(1) << 40, kMaxThreads + 1, kMaxThreads},
        {std::uint64_t(1) << 40, 2, 2},
        {std::uint64_t(1) << 40, 1, 1},
        {std::uint64_t(1) << 40, 0, 1},
        {4 * kRegionsPerThread * block, 3, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " bytes, " << c.cpus << " processors");
        EXPECT_EQ(ThreadsFor(c.size, block, c.cpus), c.threads);
    }
}

#ifndef QUORVANE_SANITIZED  // a sanitized build has its own allocator and far more address space

// Converts a log of a few blocks on two threads in an address space that
// holds the memory of one thread and, of a second one, its block of the
// log and half a text, and ends the process with 0 when the text is the
// one thread's.
[[noreturn]] void ConvertWithoutTheSecondThreadsTexts()
{
    mallopt(M_MMAP_THRESHOLD, 64 << 10);  // each buffer mapped on its own, and unmapped when freed
    pthread_attr_t small;
    pthread_attr_init(&small);
    pthread_attr_setstacksize(&small, 64 << 10);
    pthread_setattr_default_np(&small);  // so that a thread would fit, if one were started
    const std::size_t block = 1 << 20, room = RegionRoom(block);
    std::string log;
    while (log.size() < 4 * block)
        log += LogLine('<', "x");
    const std::string want = quorvane::Convert(ChosenEngine(), log, Flags{}, block);
    unsigned long pages = 0;
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm || std::fscanf(statm, "%lu", &pages) != 1)
        std::exit(2);
    std::fclose(statm);
    const rlim_t thread = (1 + kTexts) * room;  // a block of the log and the texts
    const rlimit limit = {pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + thread + room + room / 2, RLIM_INFINITY};
    if (setrlimit(RLIMIT_AS, &limit) != 0)
        std::exit(3);
    MemorySource in(log);
    StringSink out;
    ConvertLog(in, out, Flags{}, block, 2);
    std::exit(out.text == want ? 0 : 1);
}

// A thread whose memory cannot all be had is not started, and the threads
// there are convert the whole log: here the second thread's texts are what
// cannot be had.
TEST(ConvertInThreads, ThreadWithoutItsMemoryIsNotStarted)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, with no freed memory to reuse
    EXPECT_EXIT(ConvertWithoutTheSecondThreadsTexts(), testing::ExitedWithCode(0), "^$");
}

#endif

TYPED_TEST(ConvertTest, SameTextOnThreads)
{
    using K = TypeParam;
    std::mt19937 rng(23);
    std::string log;
    while (log.size() < (1u << 20)) {
        log += LogLine("<>"[rng() % 2], "text " + std::to_string(rng()) + (rng() % 3 ? "\r\n" : "\x1b[1m"));
        if (rng() % 50 == 0)
            log += "<\t" + std::string(rng() % 600, "0123456789ABCDEF\r "[rng() % 18]) + "\n";
    }
    // Asked for more threads than it ever runs, it runs its most.
    for (std::size_t block : {1000u, 4099u, 65536u}) {
        SCOPED_TRACE(block);
        ASSERT_EQ(Convert<K>(log, Flags{}, block, ~std::size_t(0), 2 * kMaxThreads), Convert<K>(log, Flags{}, block));
    }
}

// A log read at its places whose bytes from place bad on cannot be read: a
// read gives the bytes before it, and fails at it.
struct FailsFrom : MemorySource {
    FailsFrom(std::string_view log, std::uint64_t from) : MemorySource(log), bad(from) {}
    long ReadAt(char* buf, std::size_t cap, std::uint64_t at) override
    {
        if (at >= bad)
            return -1;
        return MemorySource::ReadAt(buf, std::min<std::uint64_t>(cap, bad - at), at);
    }
    std::uint64_t bad;
};

// What was written when the run ends, shown where the test can see it.
struct Recorder : TextSink {
    std::string text;
    bool Write(const char* p, std::size_t n) override
    {
        text.append(p, n);
        return true;
    }
    void Discard() override
    {
        std::fputs(("[" + text + "] taken back").c_str(), stderr);
    }
};

// A read error in one region: the regions before it have been written in
// order, none after it, and they are taken back before the run ends.
TEST(ConvertInThreads, ReadErrorInARegion)
{
    std::string log;
    for (int i = 0; i < 64; ++i)
        log += "<\t" + std::string(i < 32 ? "41" : "42") + std::string(58, ' ') + "\n";  // 64 bytes a line
    EXPECT_EXIT(
        {
            FailsFrom in(log, 32 * 64);
            Recorder out;
            ConvertLog(in, out, Flags{}, 256, 8);
        },
        testing::ExitedWithCode(5), "^\\[A{32}\\] taken backRead Error !\r\n$");
}

// A Ctrl-Z ends the log in the region it is in: a read error after it is
// never seen, and no later region is written.
TEST(ConvertInThreads, CtrlZBeforeAReadError)
{
    std::string log;
    for (int i = 0; i < 64; ++i)
        log += "<\t41" + std::string(58, ' ') + (i == 20 ? "\x1a" : "\n");
    FailsFrom in(log, 40 * 64);
    StringSink out;
    ConvertLog(in, out, Flags{}, 256, 8);
    EXPECT_EQ(out.text, std::string(21, 'A'));
}

TEST(ConvertInThreads, FailedWriteEndsTheRun)
{
    struct FullAfterOne : TextSink {
        int writes = 0;
        bool Write(const char*, std::size_t) override { return writes++ == 0; }
    };
    std::string log;
    for (int i = 0; i < 64; ++i)
        log += "<\t41" + std::string(58, ' ') + "\n";
    EXPECT_EXIT(
        {
            MemorySource in(log);
            FullAfterOne out;
            ConvertLog(in, out, Flags{}, 256, 8);
        },
        testing::ExitedWithCode(255), "^$");
}

// A read that fails half-way ends the run with status 5, after the text
// already written is taken back.
TEST(ConvertLog, ReadErrorTakesTheTextBack)
{
    struct Broken : LogSource {
        int calls = 0;
        long Read(char* buf, std::size_t cap) override
        {
            const std::string line = "<\t4142\n";
            if (calls++ || cap < line.size())
                return -1;
            line.copy(buf, line.size());
            return static_cast<long>(line.size());
        }
    };
    EXPECT_EXIT(
        {
            Broken in;
            Recorder out;
            ConvertLog(in, out, Flags{}, 64);
        },
        testing::ExitedWithCode(5), "^\\[AB\\] taken backRead Error !\r\n$");
}

TEST(ConvertLog, FailedWriteEndsTheRun)
{
    struct Full : TextSink {
        bool Write(const char*, std::size_t) override { return false; }
    };
    EXPECT_EXIT(
        {
            MemorySource in("<\t41\n");
            Full out;
            ConvertLog(in, out, Flags{}, 64);
        },
        testing::ExitedWithCode(255), "^$");
}

}  // namespace
