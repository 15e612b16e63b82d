// The intake: reads of 255 characters, directions, the field window,
// whitespace, CRs, Ctrl-Z and zero bytes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "plain_model.h"
#include "quorvane.h"

using namespace quorvane;
using Entries = std::vector<std::string>;

namespace {

Entries EntriesOf(LineTable& t)
{
    Entries out;
    t.Drain([&](const char* e, std::size_t n) {
        out.emplace_back(e, n);
        return true;
    });
    return out;
}

Entries Read(const std::string& log, const Flags& flags = {})
{
    MemorySource in(log);
    LineTable t = ReadLog(in, flags);
    std::size_t n = t.size();
    Entries e = EntriesOf(t);
    EXPECT_EQ(n, e.size());
    return e;
}

// Option I: only the lines typed at the keyboard.
Flags KeyboardOnly()
{
    Flags f;
    f.KeepInput = 0;
    return f;
}

std::string S(const char* p, std::size_t n) { return std::string(p, n); }

struct IntakeCase {
    const char* name;
    std::string log;
    Entries want;
};

}  // namespace

TEST(ReadLog, Fields)
{
    const std::string tab40 = "\t" + std::string(39, '1') + "23";  // 41 characters from the TAB
    const IntakeCase cases[] = {
        {"road_of_one_line", "<\t48656C6C 6F0D0A1B 5B324A21\n", {"48656C6C6F0D0A1B5B324A21"}},
        {"marker_and_prefix_ignored", "xyz 12\t41 42\n", {"4142"}},
        {"window_is_tab_and_39", "<" + tab40 + "\n", {std::string(39, '1')}},
        {"whitespace_dropped", "<\t4\x0b" "1\f4 2\t43\n", {"414243"}},
        {"non_hex_copied", "<\t.1 4. [z]\n", {".14.[z]"}},
        {"only_whitespace_gives_empty_entry", "<\t   \n", {""}},
        {"no_tab_no_entry", "<41 42\n\n", {}},
        {"last_line_without_lf", "<\t41\n<\t42", {"41", "42"}},
        {"cr_dropped_everywhere", "\r<\t4\r1\r\n", {"41"}},
        {"cr_not_counted_in_window", "<\t" + std::string(20, '\r') + std::string(38, '1') + "23\n", {std::string(38, '1') + "2"}},
        {"ctrl_z_ends_log", "<\t41\n<\t42\x1a" "43\n<\t44\n", {"41", "42"}},
        {"ctrl_z_first", "\x1a<\t41\n", {}},
        {"zero_byte_ends_line_text", S("<\t41\0\t42\n<\t43\n", 13), {"41", "43"}},
        {"zero_byte_first", S("\0<\t41\n", 6), {}},
        {"hex_0d_is_data", "<\t0D0A\n", {"0D0A"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Read(c.log), c.want);
    }
}

TEST(ReadLog, Directions)
{
    const std::string log = "<\t41\n>\t42\n?\t43\n";
    struct {
        const char* name;
        int in, out;
        Entries want;
    } cases[] = {
        {"both", 1, 1, {"41", "42", "43"}},
        {"no_incoming", 0, 1, {"42"}},
        {"no_keyboard", 1, 0, {"41"}},
        {"neither", 0, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Flags f;
        f.KeepInput = c.in;
        f.KeepOutput = c.out;
        EXPECT_EQ(Read(log, f), c.want);
    }
}

// A read takes at most 255 characters, so a longer log line arrives in pieces,
// and each piece is tested for its direction on its own.
TEST(ReadLog, ReadsOf255Characters)
{
    const std::string head = "<\t41" + std::string(251, ' ');  // 255 characters
    EXPECT_EQ(Read(head + "\n"), Entries({"41"})) << "the LF alone is a read without a field";
    EXPECT_EQ(Read(head + ">\t42\n"), Entries({"41", "42"}));
    EXPECT_EQ(Read(head + ">\t42\n", KeyboardOnly()), Entries({"42"}));
    EXPECT_EQ(Read(head + "x\t42\n", KeyboardOnly()), Entries({}));
    // CRs are not characters of the text: they do not count toward the 255.
    std::string crs = "<\t41" + std::string(100, '\r') + std::string(251, ' ') + ">\t42\n";
    EXPECT_EQ(Read(crs, KeyboardOnly()), Entries({"42"}));
}

// The intake cuts its reads out of large chunks; reads that straddle chunks
// must come out as if the log were read one character at a time, as the
// plain model reads it.
TEST(ReadLog, MatchesPlainReadingAcrossChunks)
{
    std::mt19937 rng(7);
    const char alphabet[] = "<>\t\r\n 0123456789ABCDEF\0\x1a";
    for (int round = 0; round < 6; ++round) {
        std::string log;
        while (log.size() < (3u << 20)) {
            int len = rng() % 8 == 0 ? static_cast<int>(rng() % 700) : static_cast<int>(rng() % 60);
            log += "<>"[rng() % 2];
            log += '\t';
            for (int k = 0; k < len; ++k) {
                unsigned r = rng() % 100;
                log += r < 90 ? alphabet[6 + r % 17] : alphabet[r % (sizeof alphabet - 2)];
            }
            log += rng() % 2 ? "\r\n" : "\n";
        }
        if (round < 4)  // Ctrl-Z only in the last rounds, so most of each log is read
            for (char& c : log)
                if (c == '\x1a')
                    c = 'A';
        Flags f;
        f.KeepInput = round % 3 != 1;
        f.KeepOutput = round % 3 != 2;
        SCOPED_TRACE(round);
        EXPECT_EQ(Read(log, f), model::PlainFields(log, f));
    }
}

TEST(ReadLog, ReadErrorIsReported)
{
    struct Broken : LogSource {
        int calls = 0;
        long Read(char* buf, std::size_t) override
        {
            if (calls++)
                return -1;
            buf[0] = '<';
            return 1;
        }
    };
    EXPECT_EXIT(
        {
            Broken in;
            ReadLog(in, Flags{});
        },
        testing::ExitedWithCode(5), "^Read Error !\r\n$");
}
