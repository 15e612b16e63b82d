// The screen mode's room: the Telnet layer, the host
// stream's characters, what of the terminal is written and when, the same
// data in reads of other sizes, and running out of memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "charset.h"
#include "files.h"
#include "screen.h"
#include "screen_log.h"
#include "telnet.h"
#include "utf8.h"

namespace {

using namespace quorvane;
using namespace quorvane::testing_screen;

// A string of every byte of a literal, zero bytes among them.
template <std::size_t N>
std::string Bytes(const char (&s)[N])
{
    // N counts the literal's own closing zero, so N - 1 keeps just the bytes that were written.
    // Bytes("a\r\0b") has N = 5 and gives 4 bytes. Built from the pointer alone, the string would
    // stop at the first zero byte and the cases about NUL would lose their data.
    return std::string(s, N - 1);
}

// The marker tells the two directions of the log apart: '<' is what the host sent, '>' what the
// client sent. A window size counts from the client's side alone, so K(Naws(...)) resizes the
// screen while H(Naws(...)) is just removed.
Chunk H(const std::string& bytes) { return {'<', bytes}; }
Chunk K(const std::string& bytes) { return {'>', bytes}; }

// The window-size subnegotiation a client sends, with IAC doubled.
std::string Naws(int cols, int rows)
{
    // IAC SB and option 31 open the subnegotiation. The string may be built from a plain literal
    // since it holds no zero byte; the zeros of the size are added one by one below.
    std::string s = "\xff\xfa\x1f";
    // Width first, then height, each with its high byte first: 300 columns go out as 1 and 44, 24
    // rows as 0 and 24.
    for (int v : {cols >> 8, cols & 255, rows >> 8, rows & 255}) {
        s += static_cast<char>(v);
        // A byte of 255 inside a subnegotiation would read as the start of a command, so it is
        // sent twice. Naws(255, 511) therefore carries 0, 255, 255, 1, 255, 255 between its
        // opening and its end, six bytes for a size of four.
        if (v == 255)
            s += '\xff';
    }
    return s + "\xff\xf0";
}

// A screen as written: the FF line, then each row with its CR LF.
std::string Screen(const std::vector<std::string>& rows)
{
    // The FF line tells a screen from lines that scrolled off, which are expected as bare text
    // with CR LF. An expected text such as "1\r\n" + Screen({"2"}) thus means one line gone off
    // the top, then one screen.
    std::string s = "\f\r\n";
    for (const std::string& r : rows)
        s += r + "\r\n";
    return s;
}

// n blank lines, as the rows that scroll off a screen's top when it loses
// rows below the cursor.
std::string Blank(int n)
{
    std::string s;
    for (int k = 0; k < n; ++k)
        s += "\r\n";
    return s;
}

// Rows named prefix and a number, from first up to end, each ending in CR
// LF, as the host writes them.
std::string Rows(const std::string& prefix, int first, int end)
{
    std::string s;
    // The end is left out: Rows("r", 0, 7) gives r0 to r6, seven rows. After the last CR LF the
    // cursor stands at the start of the row below them.
    for (int k = first; k < end; ++k)
        s += prefix + std::to_string(k) + "\r\n";
    return s;
}

std::string Fixture(const std::string& name)
{
    return testing_files::ReadFile(std::string(QUORVANE_DATA) + "/screen/" + name + ".log");
}

// All of a stream through one Telnet layer: its data and the window sizes
// it gave, as "COLSxROWS;" each.
std::string Through(Telnet& t, const std::string& in, std::string* sizes)
{
    // The layer only takes bytes away or leaves them as they are, so a buffer as long as the input
    // has room for all of its data. It is cut to the length really used at the end.
    std::string data(in.size(), '\0');
    char* o = data.data();
    // Strip returns early just after a window size, so one call may not reach the end of the
    // input. Each call goes on from the place the last one returned, and o, moved on by Strip
    // itself, keeps the data of all the calls in one piece.
    for (const char* p = in.data(); p < in.data() + in.size();) {
        p = t.Strip(p, in.data() + in.size(), o);
        // The size must be looked at after each call and not once at the end: sized speaks of the
        // call just made, and the next call may clear it or put another size in cols and rows.
        if (t.sized)
            *sizes += std::to_string(t.cols) + "x" + std::to_string(t.rows) + ";";
    }
    data.resize(static_cast<std::size_t>(o - data.data()));
    return data;
}

// Each case is one whole stream fed in a single pass, with the data left and the sizes found
// compared apart. A size that is badly formed must vanish from the data as well as from the sizes,
// so neither check can stand in for the other.
TEST(Telnet, CommandsLeaveTheData)
{
    // Literals are split, as in "\xff" "b", because a hex escape takes every hex digit that
    // follows it. In subnegotiation_cut_by_iac_iac_data the FF FF is a byte of the subnegotiation,
    // so the F0 after it ends nothing and the "a" is swallowed too. In
    // subnegotiation_cut_by_another the second IAC SB drops the first and starts afresh: 00 50 is
    // 80 and 00 18 is 24. In the option case, the FF after DONT is the option's number, not a new
    // command.
    const struct {
        const char* name;
        std::string in, data, sizes;
    } cases[] = {
        {"iac_iac_is_one_ff", "a\xff\xff" "b", "a\xff" "b", ""},
        {"will_wont_do_dont_and_option", "\xff\xfb\x01" "a\xff\xfc\x03" "b\xff\xfd\x18" "c\xff\xfe\xff" "d", "abcd", ""},
        {"subnegotiation_removed", Bytes("a\xff\xfa\x18\x00xterm\xff\xf0" "b"), "ab", ""},
        {"cr_nul_is_cr", Bytes("a\r\0b"), "a\rb", ""},
        {"zero_is_padding", Bytes("\0a\0\0"), "a", ""},
        {"other_commands_removed", "\xff\xf1" "a\xff\xf9" "b\xff\xf0" "c\xff\xf4", "abc", ""},
        {"window_size", "x" + Naws(80, 24) + "y", "xy", "80x24;"},
        {"window_size_with_ff_doubled", Naws(255, 511), "", "255x511;"},
        {"two_window_sizes_in_order", Naws(80, 24) + Naws(132, 43), "", "80x24;132x43;"},
        {"window_size_of_three_bytes_ignored", Bytes("\xff\xfa\x1f\x00\x50\x00\xff\xf0"), "", ""},
        {"window_size_of_five_bytes_ignored", Bytes("\xff\xfa\x1f\x00\x50\x00\x18\x01\xff\xf0"), "", ""},
        {"other_option_same_shape_ignored", Bytes("\xff\xfa\x18\x00\x50\x00\x18\xff\xf0"), "", ""},
        {"subnegotiation_cut_by_a_command", Bytes("\xff\xfa\x1f\x00\x50\xff\xfb\x01" "a"), "a", ""},
        {"subnegotiation_cut_by_iac_iac_data", Bytes("\xff\xfa\x1f\x00\x50\x00\xff\xff\xf0") + "a", "", ""},
        {"subnegotiation_cut_by_a_two_byte_command", Bytes("\xff\xfa\x1f\x00\x50\xff\xf1" "a"), "a", ""},
        {"subnegotiation_cut_by_another", Bytes("\xff\xfa\x18\xff\xfa\x1f\x00\x50\x00\x18\xff\xf0" "a"), "a", "80x24;"},
        {"window_size_of_six_bytes_ignored", Bytes("\xff\xfa\x1f\x00\x50\x00\x18\x01\x02\xff\xf0"), "", ""},
        {"width_past_255", Naws(300, 24), "", "300x24;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The layer remembers a command cut at the end of its input, so each case takes a new one;
        // otherwise an unfinished subnegotiation would swallow the start of the next case.
        Telnet t;
        std::string sizes;
        EXPECT_EQ(Through(t, c.in, &sizes), c.data);
        EXPECT_EQ(sizes, c.sizes);
    }
}

// A command cut anywhere across two reads is put back together.
TEST(Telnet, CommandCutAtEveryByte)
{
    // One stream with each kind of thing that can be cut: a doubled FF in the data, an option of
    // three bytes, CR NUL, a subnegotiation, and a window size whose low width byte is itself
    // doubled. What is left is "ab", one FF, the CR and "c".
    const std::string stream = "ab\xff\xff" + Bytes("\xff\xfb\x01\r\0\xff\xfa\x18\x00vt\xff\xf0") + Naws(255, 24) + "c";
    // Both ends are included, so the first or the second read is empty once. Through makes no call
    // at all for an empty read, and the state must simply stay as it was.
    for (std::size_t k = 0; k <= stream.size(); ++k) {
        SCOPED_TRACE(k);
        Telnet t;
        std::string sizes;
        // Both halves go through the same layer, as its memory of the first half is what is being
        // tried. The sizes gather in one string, so a size reported by both halves would show as
        // "255x24;255x24;" and fail.
        std::string data = Through(t, stream.substr(0, k), &sizes);
        data += Through(t, stream.substr(k), &sizes);
        EXPECT_EQ(data, "ab\xff\rc");
        EXPECT_EQ(sizes, "255x24;");
    }
}

// Strip stops only just after a window size: everything else is taken in
// one go, and the data after a window size waits for the next call.
TEST(Telnet, StopsOnlyAfterAWindowSize)
{
    // The stops are counted in bytes of input. In the second case they are 1 for "a", 3 for the
    // option, 8 for the subnegotiation and 1 for "b", so 13, the whole input. In the last they are
    // 1 for "a" and 9 for the window size, so 10, with "b" still to be read. A window-size option
    // of the wrong length gives no size and so causes no stop.
    const struct {
        const char* name;
        std::string in;
        std::size_t stop;  // where the first Strip stops
        bool sized;
    } cases[] = {
        {"data_only", "abc", 3, false},
        {"options_and_other_subnegotiations", Bytes("a\xff\xfb\x01\xff\xfa\x18\x00vt\xff\xf0" "b"), 13, false},
        {"window_size_of_another_length", Bytes("\xff\xfa\x1f\x00\x50\x00\xff\xf0" "b"), 9, false},
        {"window_size", "a" + Naws(80, 24) + "b", 10, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Telnet t;
        std::string data(c.in.size(), '\0');
        char* o = data.data();
        const char* end = c.in.data() + c.in.size();
        const char* p = t.Strip(c.in.data(), end, o);
        EXPECT_EQ(static_cast<std::size_t>(p - c.in.data()), c.stop);
        EXPECT_EQ(t.sized, c.sized);
        // The second call takes what is left, which is nothing in the first three cases. With an
        // empty range Strip must still return the end and clear sized, or a caller that loops on
        // it would use the same size twice.
        p = t.Strip(p, end, o);
        EXPECT_EQ(p, end);
        EXPECT_FALSE(t.sized);
    }
}

// Each length of UTF-8 at its edges; a value no character has is U+FFFD.
TEST(Utf8, EachLengthAtItsEdges)
{
    // The values stand in pairs on either side of each change of length: 7F and 80 for one and two
    // bytes, 7FF and 800 for two and three, FFFF and 10000 for three and four. D800 to DFFF are
    // the surrogates, which UTF-8 may not hold, and 10FFFF is the last code point, so those values
    // and 110000 give EF BF BD.
    const struct {
        std::uint32_t c;
        std::string bytes;
    } cases[] = {
        {0x41, "A"},
        {0x7F, "\x7f"},
        {0x80, "\xc2\x80"},
        {0x7FF, "\xdf\xbf"},
        {0x800, "\xe0\xa0\x80"},
        {0xD7FF, "\xed\x9f\xbf"},
        {0xD800, "\xef\xbf\xbd"},
        {0xDFFF, "\xef\xbf\xbd"},
        {0xE000, "\xee\x80\x80"},
        {0xFFFF, "\xef\xbf\xbf"},
        {0x10000, "\xf0\x90\x80\x80"},
        {0x1D400, "\xf0\x9d\x90\x80"},
        {0x10FFFF, "\xf4\x8f\xbf\xbf"},
        {0x110000, "\xef\xbf\xbd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.c);
        char out[kUtf8Max];
        // Utf8 returns the place just after its last byte and adds no closing zero, so the length
        // comes from the difference of the two pointers.
        EXPECT_EQ(std::string(out, static_cast<std::size_t>(Utf8(c.c, out) - out)), c.bytes);
    }
}

// The pieces the host's characters come in, each as its place, "=" and the
// stream's own bytes, or ":" and what stands for the bytes there and "/"
// how many of them it stands for.
class PieceList : public HostChars::Out {
public:
    void Chars(const HostChars::Piece& piece) override
    {
        // Pieces are parted by a space, so the text also shows where one piece ends and the next
        // begins: "0=a 1=b" is not the same result as "0=ab".
        if (!text.empty())
            text += ' ';
        // The piece's bytes are copied here, during the call. A piece may point into the read
        // being decoded, which need not last until the texts are compared.
        text += std::to_string(piece.at) + (piece.same ? "=" : ":") + std::string(piece.p, piece.n);
        // A piece of the stream's own bytes should span as many bytes as it has. Its span is left
        // out when that holds, and a wrong one would appear as an unexpected "/" in the text. For
        // a piece that stands for other bytes the span is always shown: ESC [ put for C2 9B reads
        // "/2".
        if (!piece.same || piece.span != piece.n)
            text += "/" + std::to_string(piece.span);
    }
    std::string text;
};

TEST(HostChars, PiecesAndTheirPlaces)
{
    // A code page of two characters of its own, code page 437's elsewhere.
    static std::uint16_t page[128] = {};
    // The page covers the bytes from 0x80 up, so a byte's entry is at its value less 0x80: 0x9B is
    // entry 27. Entries left at zero mean the page has no character there, and code page 437's is
    // used.
    page[0x9B - 0x80] = 0x00F8;
    page[0xFF - 0x80] = 0x00A0;
    // Places count bytes of the stream over all reads. In character_carried, "a" is at 0, the E4
    // that ends the first read is at 1, and the joined character is given once as "1:中/3", so "b"
    // follows at 4. If the next read breaks the character, as in carried_and_broken_after_three,
    // the bytes held back come out one by one in code page 437 at their own places 0, 1 and 2,
    // before the "(" at 3. With a page set, C3 A9 is two characters and not é.
    const struct {
        const char* name;
        std::vector<std::string> reads;
        std::string pieces;
        HostChars::Page set = nullptr;
    } cases[] = {
        {"ascii_and_delete", {"a\x7f" "b"}, "0=a\x7f" "b"},
        {"two_bytes_from_c2_to_df", {"\xc2\xa0\xdf\x80\xdf\xbf"}, "0=\xc2\xa0\xdf\x80\xdf\xbf"},
        {"c0_and_c1_start_none", {"\xc0\x80\xc1\xbf"}, "0:└/1 1:Ç/1 2:┴/1 3:┐/1"},
        {"continuation_from_80_to_bf", {"\xc3\x80\xc3\xbf\xc3\xc0\xc3\x7f"}, "0=\xc3\x80\xc3\xbf 4:├/1 5:└/1 6:├/1 7=\x7f"},
        {"e0_from_a0_up", {"\xe0\xa0\x80\xe0\x9f\x80"}, "0=\xe0\xa0\x80 3:α/1 4:ƒ/1 5:Ç/1"},
        {"e1_from_80_up", {"\xe1\x80\x80\xef\x80\x80\xef\xbf\xbf"}, "0=\xe1\x80\x80\xef\x80\x80\xef\xbf\xbf"},
        {"ed_below_the_surrogates", {"\xed\x9f\xbf\xed\xa0\x80"}, "0=\xed\x9f\xbf 3:φ/1 4:á/1 5:Ç/1"},
        {"f0_from_90_up", {"\xf0\x90\x80\x80\xf0\x8f\x80\x80"}, "0=\xf0\x90\x80\x80 4:≡/1 5:Å/1 6:Ç/1 7:Ç/1"},
        {"f1_from_80_up", {"\xf1\x80\x80\x80"}, "0=\xf1\x80\x80\x80"},
        {"f4_up_to_10ffff", {"\xf4\x8f\xbf\xbf\xf4\x90\x80\x80"}, "0=\xf4\x8f\xbf\xbf 4:⌠/1 5:É/1 6:Ç/1 7:Ç/1"},
        {"f5_starts_none", {"\xf5\x80\x80\x80"}, "0:⌡/1 1:Ç/1 2:Ç/1 3:Ç/1"},
        {"c1_controls_as_escapes", {"a\xc2\x9b" "1m\xc2\x9f\xc2\xa0"}, "0=a 1:\x1b[/2 3=1m 5:\x1b_/2 7=\xc2\xa0"},
        {"character_carried", {"a\xe4", "\xb8\xad" "b"}, "0=a 1:中/3 4=b"},
        {"character_carried_over_three_reads", {"\xf0", "\x9f", "\x98\x80!"}, "0:😀/4 4=!"},
        {"c1_control_carried", {"\xc2", "\x9b" "1m"}, "0:\x1b[/2 2=1m"},
        {"carried_e0_from_a0_up", {"\xe0", "\x9f\x80"}, "0:α/1 1:ƒ/1 2:Ç/1"},
        {"no_break_space_carried", {"\xc2", "\xa0"}, "0:\xc2\xa0/2"},
        {"carried_and_broken", {"a\xe4", "(b"}, "0=a 1:Σ/1 2=(b"},
        {"carried_and_broken_after_three", {"\xf0\x9f", "\x98("}, "0:≡/1 1:ƒ/1 2:ÿ/1 3=("},
        {"carried_and_broken_by_a_lead", {"\xe4", "\xe4\xb8\xad"}, "0:Σ/1 1=中"},
        {"cut_at_the_log_end", {"ab\xe4\xb8"}, "0=ab 2:Σ/1 3:╕/1"},
        {"continuations_to_the_end_of_a_read", {"\x80\x80\x80\x80\x80", "a"}, "0:Ç/1 1:Ç/1 2:Ç/1 3:Ç/1 4:Ç/1 5=a"},
        {"code_page_own_character", {"a\x9b" "b"}, "0=a 1:ø/1 2=b", page},
        {"code_page_lacking_one", {"\xc3\xa9\xff"}, "0:├/1 1:⌐/1 2:\xc2\xa0/1", page},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A null set means the host writes UTF-8, with code page 437 for bytes that are no part of
        // a character. A new decoder is needed for each case, as it holds back an unfinished
        // character and counts the places from the start of the stream.
        HostChars host(c.set, UpperCodePoints(kCodePage437));
        PieceList out;
        for (const std::string& r : c.reads)
            host.Decode(r.data(), r.size(), out);
        // The end has to be told: the decoder keeps E4 B8 back in hope of a third byte, and
        // without this call cut_at_the_log_end would give "0=ab" and lose the two bytes.
        host.Finish(out);
        EXPECT_EQ(out.text, c.pieces);
    }
}

// A screen only adds to the one before when every character stays in its
// place, or when the cursor's row gained characters just before it.
TEST(Extends, WhatAddsToAScreen)
{
    const auto rows = [](const std::vector<std::string>& r) {
        std::string s;
        for (const std::string& row : r)
            s += row + "\r\n";
        return s;
    };
    // Row and column are the cursor's after the change, counted from 0 in cells, not bytes. In
    // typed_before_the_cursor the X went in at column 1 and the cursor stands at 2, just after it.
    // In typed_after_a_two_byte_character the é takes two bytes but one column, so the column is
    // again 2. A cursor of 5, 5 is off the text, where no insertion can be excused.
    const struct {
        const char* name;
        std::vector<std::string> a, b;
        int row, col;
        bool extends;
    } cases[] = {
        {"same", {"ab", "cd"}, {"ab", "cd"}, 0, 0, true},
        {"cell_filled_in", {"a c"}, {"abc"}, 0, 0, true},
        {"more_rows", {"ab"}, {"ab", "cd"}, 1, 2, true},
        {"fewer_rows", {"a", "b", "c"}, {"a", "b"}, 0, 0, false},
        {"character_changed", {"ab"}, {"ax"}, 5, 5, false},
        {"typed_before_the_cursor", {"ab"}, {"aXb"}, 0, 2, true},
        {"typed_in_the_second_row", {"x", "ab"}, {"x", "aXb"}, 1, 2, true},
        {"typed_after_a_two_byte_character", {"éb"}, {"éXb"}, 0, 2, true},
        {"typed_at_the_start_of_the_row", {"b"}, {"Xb"}, 0, 1, true},
        {"insertion_not_ending_at_the_cursor", {"ab"}, {"aXb"}, 0, 1, false},
        {"insertion_in_another_row_than_the_cursor", {"ab", "cd"}, {"aXb", "cd"}, 1, 2, false},
        {"changed_after_the_cursor", {"ab"}, {"aXc"}, 0, 2, false},
        {"changed_before_the_insertion", {"ab"}, {"XYb"}, 0, 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each screen's text alone in a block of its size, as nothing
        // after it may be read.
        const std::string a = rows(c.a), b = rows(c.b);
        // A std::string keeps a zero after its text, which would hide a read one byte too far.
        // These blocks end exactly where the text ends, so that a memory checker can see such a
        // read.
        const std::unique_ptr<char[]> ha(new char[a.size()]), hb(new char[b.size()]);
        std::memcpy(ha.get(), a.data(), a.size());
        std::memcpy(hb.get(), b.data(), b.size());
        EXPECT_EQ(Extends({ha.get(), a.size()}, {hb.get(), b.size()}, c.row, c.col), c.extends);
    }
}

// What comes out of host bytes and keys: the characters, the sequences, the
// Telnet layer, and which screens and lines are written.
struct TextCase {
    const char* name;
    std::vector<Chunk> reads;
    std::string text;
    // Columns, then rows: {20, 3} is 20 wide and 3 high. Left out, the window sizes in the keys
    // decide, from a start of 80 by 24. Once given, it wins over them, as given_size_wins shows:
    // Naws(20, 5) does not wrap 30 characters on a screen of 80.
    ScreenSize size = {};
};

void CheckText(const TextCase& c)
{
    SCOPED_TRACE(c.name);
    // The whole text is compared at once, so a screen too many, one missing, or a line in the
    // wrong order fails as surely as a wrong character.
    EXPECT_EQ(ScreenOf(c.reads, c.size), c.text);
}

// Bytes that form no valid UTF-8 are read one by one in code page 437: E9 alone is Θ, and C3
// before "(" is ├. The same rule parts the C1 controls: 9B alone is the character ¢, while C2 9B,
// the control written in UTF-8, starts a sequence. Hosts that write in a DOS code page would
// otherwise set off control sequences with ordinary letters.
TEST(ScreenText, Characters)
{
    // In set_named_inside_a_control_sequence, ESC breaks off the control sequence, and the first
    // of the 44 semicolons ends the naming of a set, so 43 are printed. In
    // repeat_up_to_the_row_end a row of 6 holds "ab" and just 4 of the 99 repeats asked for. In
    // the first combining-mark case the tab moves to the third and last column; "s" fills it, and
    // the mark must still find it there, across a shift and two reads.
    const TextCase cases[] = {
        {"utf8_passes", {H("caf\xc3\xa9 \xe4\xb8\xad \xf0\x9f\x98\x80")}, Screen({"café 中 😀"})},
        {"stray_byte_is_code_page_437", {H("caf\xe9")}, Screen({"cafΘ"})},
        {"ff_from_iac_iac_is_code_page_437", {H("\xff\xff")}, Screen({"\xc2\xa0"})},
        {"broken_sequence_each_byte_437", {H("\xc3(")}, Screen({"├("})},
        {"overlong_form_each_byte_437", {H("\xc0\xaf")}, Screen({"└»"})},
        {"surrogate_each_byte_437", {H("\xed\xa0\xbf")}, Screen({"φá┐"})},
        {"past_u10ffff_each_byte_437", {H("\xf4\x90\x80\x80")}, Screen({"⌠ÉÇÇ"})},
        {"c1_csi_byte_is_a_character", {H("\x9b" "31mred\x9b" "0m")}, Screen({"¢31mred¢0m"})},
        {"c1_csi_in_utf8_is_a_sequence", {H("\xc2\x9b" "1mred")}, Screen({"red"})},
        {"c1_next_line_byte_is_a_character", {H("a\x85" "b")}, Screen({"aàb"})},
        {"c1_next_line_in_utf8", {H("a\xc2\x85" "b")}, Screen({"a", "b"})},
        {"c1_string_bytes_are_characters", {H("a\x90x\x9c" "b\x9dy\x07" "c")}, Screen({"aÉx£b¥y" "c"})},
        {"code_page_850_ø_starts_no_sequence", {H("Bj\x9b" "rn, s\x9b" "k her.")}, Screen({"Bj¢rn, s¢k her."})},
        {"log_ends_inside_a_character", {H("ab\xe4\xb8")}, Screen({"abΣ╕"})},
        {"dec_line_drawing", {H("\x1b(0lqk\r\nx x\r\nmqj\x1b(B ok")}, Screen({"┌─┐", "│ │", "└─┘ ok"})},
        {"dec_line_drawing_after_utf8", {H("\x1b(0\xc3\xa9q\x1b(B")}, Screen({"é─"})},
        {"single_shift_from_g2", {H("\x1b*0\x1bNqq")}, Screen({"─q"})},
        {"single_shift_from_g3", {H("\x1b+0\x1bOxx")}, Screen({"│x"})},
        {"g3_shifted_in_until_g0", {H("\x1b+0\x1boqq\x0fq")}, Screen({"──q"})},
        {"british_pound", {H("\x1b(A#\x1b(B#")}, Screen({"£#"})},
        {"soft_reset_ends_line_drawing", {H("\x1b(0q\x1b[!pq")}, Screen({"─q"})},
        {"reset_ends_line_drawing", {H("\x1b(0q\x1b" "cq")}, Screen({"─"}) + Screen({"q"})},
        {"set_named_inside_a_string", {H("\x1b]2;x\x1b(0l\x1b]2;y\x1bnk\x0fk")}, Screen({"┌k┐"})},
        {"set_named_inside_a_control_sequence",
         {H("\x1b[1;2\x1b(" + std::string(44, ';') + "ok")},
         Screen({std::string(43, ';') + "ok"})},
        {"unknown_set_changes_nothing", {H("\x1b(0q\x1b(5q\x1b(%5q")}, Screen({"───"})},
        {"combining_mark_after_a_shift_at_the_last_column", {H("\t"), H("s\x0e"), H("\xcc\x99\n")}, Screen({"  s\xcc\x99"}), {3, 2}},
        {"combining_mark_before_many_437_letters", {H("\xb5" "f"), H(" \xd6\xb5\xb5\xb5\xb5\xb5"), H("\xb5\xb5\xb5\xb5")},
         Screen({"╡f \xd6\xb5", "╡╡╡", "╡╡╡", "╡╡"}), {3, 4}},
        {"combining_mark_after_ascii_named_again", {H("\x1b(B3\xd6" "0"), H("\xd6\x96" "5")}, Screen({"3╓0\xd6\x96", "5"}), {3, 2}},
        {"dec_line_drawing_shifted_in", {H("\x1b)0\x0etuvwn\x0f" "n")}, Screen({"├┤┴┬┼n"})},
        {"wide_character_takes_two_cells", {H("a\xe4\xb8\xad" "b\x1b[1;4HX")}, Screen({"a中X"})},
        {"combining_mark_kept", {H("e\xcc\x81!")}, Screen({"e\xcc\x81!"})},
        {"combining_marks_after_runs", {H("ab"), H("\xcc\x81" "c\xcc\x80" "d")}, Screen({"ab\xcc\x81" "c\xcc\x80" "d"})},
        {"combining_mark_read_later_onto_the_letter_alone", {H("e\xcc\x81"), H("x"), H("\xcc\x82")}, Screen({"e\xcc\x81x\xcc\x82"})},
        {"letter_over_a_letter_and_its_mark", {H("e\xcc\x81\rx")}, Screen({"x"})},
        {"protected_cells_outlast_a_selective_erase", {H("\x1b[1\"qab\x1b[0\"qcd\r\x1b[?2K")}, Screen({"ab"})},
        {"combining_mark_read_later_at_the_last_column", {H("ab\xc3\xbe"), H("\xcc\x81")}, Screen({"abþ\xcc\x81"}), {3, 2}},
        {"device_control_string_not_shown", {H("a\x1bP$qzz\x1b\\b\x1bP$q\"p\x1b\\" "c")}, Screen({"abc"})},
        {"private_and_application_strings_not_shown", {H("a\x1b_apc\x1b\\b\x1b^pm\x1b\\c\x1bXsos\x1b\\d")}, Screen({"abcd"})},
        {"escape_space_ends_before_a_bracket", {H("a\x1b [2Jb")}, Screen({"a2Jb"})},
        {"osc_title_not_shown", {H("a\x1b]2;title\x07" "b\x1b]0;t\x1b\\c")}, Screen({"abc"})},
        {"zero_bytes_dropped", {H(Bytes("a\0b\r\0c"))}, Screen({"cb"})},
        {"repeat_the_last_character", {H("ab\x1b[3b!")}, Screen({"abbbb!"})},
        {"repeat_up_to_the_row_end", {H("ab\x1b[99b")}, Screen({"abbbbb"}), {6, 2}},
        {"repeat_with_nothing_before", {H("\x1b[5bx")}, Screen({"x"})},
        {"repeat_after_a_control", {H("a\r\x1b[3b")}, Screen({"a"})},
        {"repeat_after_a_control_in_another_read", {H("a"), H("\r\x1b[3b")}, Screen({"a"})},
        {"repeat_line_drawing", {H("\x1b(0q\x1b[3b")}, Screen({"────"})},
        {"repeat_a_character_and_its_mark", {H("a\xe2\x80\x8b\x1b[2b!")}, Screen({"a\xe2\x80\x8b" "a\xe2\x80\x8b" "a\xe2\x80\x8b!"})},
        {"arguments_past_sixteen_left_out",
         {H("\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18;19;20mok\x1b[2;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;1049J!")},
         Screen({"ok"}) + Screen({"  !"})},
    };
    for (const auto& c : cases)
        CheckText(c);
}

// A sequence, a character and a Telnet command cut at every byte across
// two reads give the text of the uncut stream.
TEST(ScreenText, CutAtEveryByteAcrossTwoReads)
{
    // Each text is checked uncut first, then at every cut inside it. The wiping sequence matters
    // most: if its first half were forgotten, "[2J" would show as text and the screen holding
    // "one" would not be written. The erase does not move the cursor, so "two" starts at column 4.
    const struct {
        const char* name;
        std::string host, text;
    } cases[] = {
        {"colour_sequence", "red \x1b[1;31mX\x1b[0m!", Screen({"red X!"})},
        {"wiping_sequence", "one\x1b[2Jtwo", Screen({"one"}) + Screen({"   two"})},
        {"leaving_the_alternate_screen", "a\x1b[?1049h\x1b[Hb\x1b[?1049l", Screen({"a"}) + Screen({"b"})},
        {"title_string", "a\x1b]2;x\x1b\\b", Screen({"ab"})},
        {"two_byte_character", "caf\xc3\xa9", Screen({"café"})},
        {"four_byte_character", "\xf0\x9f\x98\x80!", Screen({"😀!"})},
        {"telnet_option", "a\xff\xfb\x01" "b", Screen({"ab"})},
        {"telnet_subnegotiation", Bytes("a\xff\xfa\x18\x01\xff\xf0" "b"), Screen({"ab"})},
        {"iac_iac", "a\xff\xff" "b", Screen({"a\xc2\xa0" "b"})},
        {"cr_nul", Bytes("ab\r\0c"), Screen({"cb"})},
        {"line_drawing_after_utf8", "\x1b(0\xc3\xa9qq\xe4\xb8\xadx", Screen({"é──中│"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ScreenOf({H(c.host)}), c.text);
        // Cuts run from 1 to one less than the length, so neither read is empty; the uncut stream
        // was compared just above.
        for (std::size_t k = 1; k < c.host.size(); ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(ScreenOf({H(c.host.substr(0, k)), H(c.host.substr(k))}), c.text);
        }
    }
    // The same for a size cut across two reads of keys. The 50 letters show whether it arrived: at
    // 40 columns they take two rows, 40 and 10, while at the default 80 they would stay in one.
    const std::string size = Naws(40, 10);
    for (std::size_t k = 1; k < size.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(ScreenOf({K(size.substr(0, k)), K(size.substr(k)), H(std::string(50, 'x'))}),
                  Screen({std::string(40, 'x'), std::string(10, 'x')}));
    }
}

// The main screen and the alternate one answer a new size differently. The main screen wraps its
// lines again and sends rows off the top as lines; the alternate one is cut, so what it would lose
// has to be written first. Hence several cases come in two forms, one for each screen.
TEST(ScreenText, WindowSize)
{
    const std::string x30(30, 'x'), x50(50, 'x');
    // clamped_to_the_most gives away the largest size: 401 letters leave one over on the second
    // row, and "end", sent to row 300, lands on row 200, after 2 rows and 197 blank ones. In
    // scroll_region_below_the_new_bottom the cursor's row 25 becomes row 10, so 15 rows go off;
    // the two line feeds then push 2 more, which makes Blank(17) and puts "ab" on row 8. That
    // works only if the old region from row 25 to 30 no longer holds.
    const TextCase cases[] = {
        {"negotiated_before_the_host", {K(Naws(40, 10)), H(x50)}, Screen({std::string(40, 'x'), std::string(10, 'x')})},
        {"default_80_by_24", {H(std::string(100, 'x'))}, Screen({std::string(80, 'x'), std::string(20, 'x')})},
        {"given_size_wins", {K(Naws(20, 5)), H(x30)}, Screen({x30}), {80, 24}},
        {"given_size_used", {H(x30)}, Screen({std::string(20, 'x'), std::string(10, 'x')}), {20, 24}},
        {"from_the_host_ignored", {H(Naws(20, 5) + x30)}, Screen({x30})},
        {"zero_keeps_that_one", {K(Naws(0, 3)), H("1\r\n2\r\n3\r\n" + x50)}, "1\r\n" + Screen({"2", "3", x50})},
        {"clamped_to_two", {K(Naws(1, 1)), H("abc")}, Screen({"ab", "c"})},
        {"smaller_cuts_the_wrapped_line_of_the_cursor",
         {K(Naws(72, 20)), H(Rows("r", 0, 7) + std::string(155, 'x') + "\r\n" + Rows("s", 10, 20) + "\x1b[9;12H"), K(Naws(60, 12)),
          H("Z")},
         "r0\r\n" +
             Screen({"r1", "r2", "r3", "r4", "r5", "r6", std::string(72, 'x'), std::string(72, 'x'), std::string(11, 'x'), "s10",
                     "s11", "s12", "s13", "s14", "s15", "s16", "s17", "s18", "s19"}) +
             Screen({"s10        Z", "s11", "s12", "s13", "s14", "s15", "s16", "s17", "s18", "s19"})},
        {"wider_joins_a_line_cut_at_the_top", {K(Naws(10, 3)), H(std::string(25, 'x') + "\r\n"), K(Naws(20, 3))},
         std::string(10, 'x') + "\r\n" + Screen({std::string(15, 'x')})},
        {"clamped_to_the_most", {K(Naws(65535, 65535)), H(std::string(401, 'x') + "\x1b[300;1Hend")},
         Screen({std::string(400, 'x'), "x"}) + Blank(197) + "end\r\n"},
        {"cut_off_columns_read_first", {H(x30), K(Naws(20, 24))}, Screen({x30})},
        {"narrower_wraps_the_main_screen_then_drawn", {H(x30), K(Naws(20, 24)), H("\ryy")},
         Screen({x30}) + Screen({std::string(20, 'x'), "yy" + std::string(8, 'x')})},
        {"narrower_cuts_the_alternate_screen_then_drawn", {H("\x1b[?1049h" + x30), K(Naws(20, 24)), H("\ryy")},
         Screen({x30}) + Screen({"yy" + std::string(18, 'x')})},
        {"wider_keeps_all", {H(x30), K(Naws(100, 24)), H("\r\n" + x50 + x50)}, Screen({x30, x50 + x50})},
        {"fewer_rows_scroll_the_main_screen", {H("1\r\n2\r\n3\r\n4"), K(Naws(80, 2))}, "1\r\n2\r\n" + Screen({"3", "4"})},
        {"fewer_alternate_rows_read_first",
         {H("\x1b[?1049h\x1b[H1\r\n2\r\n3\x1b[H"), K(Naws(80, 2)), H("\x1b[?1049l")},
         Screen({"1", "2", "3"})},
        {"scroll_region_below_the_new_bottom",
         {K(Naws(80, 30)), H("\x1b[25;30r\x1b[25;1Hab"), K(Naws(80, 10)), H("\r\n\r\ncd")},
         Blank(17) + Screen({"", "", "", "", "", "", "", "ab", "", "cd"})},
        {"cursor_above_text_that_scrolls_up", {K(Naws(80, 30)), H("\x1b[30;1Hlast\x1b[1;1H"), K(Naws(80, 10)), H("top")},
         Blank(20) + Screen({"top", "", "", "", "", "", "", "", "", "last"})},
        {"saved_cursor_below_the_new_bottom",
         {K(Naws(80, 30)), H("\x1b[25;1H\x1b[?1049h\x1b[Hvi"), K(Naws(80, 10)), H("\x1b[?1049lsh")},
         Blank(15) + Screen({"vi"}) + Screen({"", "", "", "", "", "", "", "", "", "sh"})},
        {"saved_cursor_put_back_below", {K(Naws(80, 30)), H("\x1b[25;3H\x1b" "7"), K(Naws(80, 10)), H("\x1b" "8x")},
         Blank(15) + Screen({"", "", "", "", "", "", "", "", "", "  x"})},
        {"smaller_screen_pushes_lines_without_a_repaint",
         {K(Naws(40, 4)), H("1\r\n2\r\n3\r\n4"), K(Naws(30, 2)), K("x"), H("\r5")},
         "1\r\n2\r\n" + Screen({"3", "5"})},
        {"key_in_the_same_read_after_the_size", {H("\x1b[Hab"), K(Naws(40, 24) + "k"), H("\rcd")}, Screen({"ab"}) + Screen({"cd"})},
        {"smaller_keeps_every_row_of_a_wrapped_line", {K(Naws(10, 4)), H(std::string(15, 'x') + "\r\na\r\nb"), K(Naws(10, 2))},
         std::string(10, 'x') + "\r\nxxxxx\r\n" + Screen({"a", "b"})},
        {"smaller_keeps_the_rest_of_a_wrapped_line", {K(Naws(10, 4)), H(std::string(25, 'x') + "\r\nend"), K(Naws(10, 2))},
         std::string(10, 'x') + "\r\n" + std::string(10, 'x') + "\r\n" + Screen({"xxxxx", "end"})},
        {"keys_after_the_size_in_the_same_read_disarm_it", {H("\x1b[Hab"), K("x" + Naws(40, 24) + "k"), H("Z\x1b[Hcd")},
         Screen({"ab"}) + Screen({"cdZ"})},
        {"key_after_a_window_size_disarms_it", {H("one"), K(Naws(40, 10)), K("x"), H("Z\x1b[Htwo")}, Screen({"twoZ"})},
        {"narrower_keeps_what_fits", {H("ab"), K(Naws(40, 24)), H("cd")}, Screen({"abcd"})},
        {"wider_reads_the_whole_row", {K(Naws(10, 3)), H("a"), K(Naws(100, 3)), H("\r" + std::string(100, 'x'))},
         Screen({std::string(100, 'x')})},
        {"lines_shown_before_a_smaller_screen_left_out",
         {K(Naws(20, 4)), H("1\r\n2\r\n3\r\n4\x1b[4;2H"), K("x"), K(Naws(20, 2)), H("\r\n\r\n")},
         Screen({"1", "2", "3", "4"})},
        {"lines_shown_after_a_size_that_pushed_none_left_out",
         {K(Naws(20, 4)), H("1\r\n2\r\n3\r\n4"), K(Naws(20, 2)), H("\x1b[2;2H"), K("x"), K(Naws(30, 2)),
          H("\x1b[1;1HZ\x1b[2;2H\r\n\r\n")},
         "1\r\n2\r\n" + Screen({"3", "4"}) + "Z\r\n"},
    };
    for (const auto& c : cases)
        CheckText(c);
}

// Screens are written when the person could have seen them: before a wipe, before a key that
// follows a repaint, and at the end. A screen that the next one only adds to is dropped in favour
// of it, and a line going off the top is left out if it was already shown in a written screen and
// has not changed since.
TEST(ScreenText, WhatIsWritten)
{
    // In scrolled_line_already_shown_left_out the key takes 1, 2, 3. X then replaces 1, and two
    // line feeds push both X and 2 off: X is new and is written as a line, 2 was shown and is not.
    // In repaint_counts_once the second key follows only "\rcd", no repaint, so "cd" is
    // overwritten by "ef" without being written. In the login case the prompt's screen is dropped,
    // as the echo adds to it, and the first of its four rows goes off a screen of three.
    const TextCase cases[] = {
        {"scrolled_off_lines_then_the_last_screen", {H("1\r\n2\r\n3\r\n4\r\n5")}, "1\r\n2\r\n" + Screen({"3", "4", "5"}), {20, 3}},
        {"blank_scrolled_line_kept", {H("a\r\n\r\n\r\nb")}, "a\r\n\r\n" + Screen({"", "b"}), {20, 2}},
        {"trailing_spaces_and_blank_rows_cut", {H("ab   \r\ncd \x1b[5;1H   ")}, Screen({"ab", "cd"})},
        {"blank_screen_not_written", {H("\x1b[2J\x1b[H")}, ""},
        {"no_host_bytes_no_text", {K("typed\r")}, ""},
        {"erase_display_wipes", {H("one\x1b[2Jtwo")}, Screen({"one"}) + Screen({"   two"})},
        {"home_and_erase_below_wipes", {H("one\x1b[H\x1b[Jtwo")}, Screen({"one"}) + Screen({"two"})},
        {"erase_above_from_the_last_cell_wipes", {H("abcd\x1b[2;4H\x1b[1Jx")}, Screen({"abcd"}) + Screen({"", "   x"}), {4, 2}},
        {"erase_below_part_does_not_wipe", {H("one\r\ntwo\x1b[1;2H\x1b[J")}, Screen({"o"})},
        {"erase_scrollback_does_not_wipe", {H("one\x1b[3J")}, Screen({"one"})},
        {"erase_below_from_the_first_column_does_not_wipe", {H("one\r\ntwo\r\n\x1b[J\x1b[1;1Hx")}, Screen({"xne", "two"})},
        {"erase_below_from_the_last_column_does_not_wipe", {H("abcd\r\nefgh\x1b[1;4H\x1b[J\x1b[1;1Hx")}, Screen({"xbc"}), {4, 2}},
        {"erase_above_part_does_not_wipe", {H("abc\x1b[1;2H\x1b[1J\x1b[1;3Hx")}, Screen({"  x"})},
        {"erase_with_two_leaders_does_not_wipe", {H("one\x1b[??2J\rtwo")}, Screen({"two"})},
        {"escape_with_an_intermediate_is_no_reset", {H("one\x1b(c\rtwo")}, Screen({"two"})},
        {"alternate_screen_without_the_saved_cursor", {H("main\x1b[?1047h\x1b[Halt\x1b[?1047l")}, Screen({"main"}) + Screen({"alt"})},
        {"alternate_screen_shown_again_is_new",
         {H("$ vi\r\n\x1b[?1049h\x1b[Hfile\x1b[?1049l$ vi\r\n\x1b[?1049h\x1b[Hfile\x1b[?1049l")},
         Screen({"$ vi"}) + Screen({"file"}) + Screen({"$ vi", "$ vi"}) + Screen({"file"})},
        {"rows_moved_between_margins_read_again",
         {H("aaaaaaaaaa\r\nbbbbbbbbbb\r\ncccccccccc\x1b[H"), K("x"), H("\x1b[?69h\x1b[1;5s\x1b[S")},
         Screen({"aaaaaaaaaa", "bbbbbbbbbb", "cccccccccc"}) + Screen({"bbbbbaaaaa", "cccccbbbbb", "     ccccc"}), {10, 3}},
        {"reset_wipes", {H("one\x1b" "ctwo")}, Screen({"one"}) + Screen({"two"})},
        {"leaving_the_alternate_screen_wipes", {H("main\x1b[?1049h\x1b[Halt\x1b[?1049l")}, Screen({"main"}) + Screen({"alt"})},
        {"entering_it_again_wipes", {H("\x1b[?1049hone\x1b[?1049h\x1b[Htwo")}, Screen({"one"}) + Screen({"two"})},
        {"log_ending_on_it_keeps_the_main_screen", {H("$ vi\r\n\x1b[?1049h\x1b[Hfile")}, Screen({"$ vi"}) + Screen({"file"})},
        {"main_screen_kept_after_one_waiting",
         {H("\x1b[H$ vi"), K("x"), H("m\r\n\x1b[?1049h\x1b[Hfile")},
         Screen({"$ vim"}) + Screen({"file"})},
        {"main_screen_kept_before_one_of_its_own_waiting",
         {H("$ vi\r\n\x1b[?1049h\x1b[Hfile"), K("x"), H("\x1b[H")},
         Screen({"$ vi"}) + Screen({"file"})},
        {"key_after_a_repaint", {H("\x1b[Hab"), K("x"), H("\x1b[Hcd")}, Screen({"ab"}) + Screen({"cd"})},
        {"key_without_a_repaint", {H("ab"), K("x"), H("\rcd")}, Screen({"cd"})},
        {"repaint_counts_once", {H("\x1b[Hab"), K("x"), H("\rcd"), K("y"), H("\ref")}, Screen({"ab"}) + Screen({"ef"})},
        {"key_read_without_data_is_no_key", {H("\x1b[Hab"), K(Bytes("\0\xff\xfb\x01")), H("\rcd")}, Screen({"cd"})},
        {"extended_screen_dropped", {H("\x1b[Hab"), K("x"), H("cd")}, Screen({"abcd"})},
        {"blank_cells_filled_extend_it", {H("\x1b[Ha   z"), K("x"), H("\x1b[1;2Hbc")}, Screen({"abc z"})},
        {"more_rows_extend_it", {H("\x1b[Hab"), K("x"), H("\r\ncd")}, Screen({"ab", "cd"})},
        {"changed_cell_keeps_it", {H("\x1b[Habc"), K("x"), H("\x1b[1;2HX")}, Screen({"abc"}) + Screen({"aXc"})},
        {"wide_character_counts_one", {H("\x1b[H\xe4\xb8\xad b"), K("x"), H("\x1b[1;3Hc")}, Screen({"中cb"})},
        {"character_after_a_wide_one_changed", {H("\x1b[H\xe4\xb8\xad b"), K("x"), H("\x1b[1;4Hc")},
         Screen({"中 b"}) + Screen({"中 c"})},
        {"scrolled_line_already_shown_left_out",
         {H("\x1b[H1\r\n2\r\n3"), K("x"), H("\x1b[HX\x1b[3;2H\r\n4\r\n5")},
         Screen({"1", "2", "3"}) + "X\r\n" + Screen({"3", "4", "5"}),
         {20, 3}},
        {"screen_only_added_to_goes_off_as_lines",
         {H("\x1b[H1\r\n2\r\n3"), K("x"), H("\r\n4\r\n5")},
         "1\r\n2\r\n" + Screen({"3", "4", "5"}),
         {20, 3}},
        {"echoed_name_after_a_login_prompt",
         {H("\x1b[2J\x1b[Hlogin: "), K("mara\r"), H("mara\r\nPassword: \r\nLast login\r\nsh$ ")},
         "login: mara\r\n" + Screen({"Password:", "Last login", "sh$"}),
         {20, 3}},
        {"screen_left_out_as_it_goes_off_after_rows_moved_in_a_region",
         {K(Naws(20, 4)), H("\x1b[H1\r\nb\r\nX"), K("a"), H("\x1b[2;1HX"), K("b"),
          H("\x1b[2;4r\x1b[4;1H\n\x1b[3;1HX\x1b[r\x1b[4;1H\n\n\n\n")},
         Screen({"1", "b", "X"}) + "X\r\n\r\n"},
        {"screen_left_out_as_it_goes_off_after_a_smaller_window",
         {K(Naws(20, 4)), H("\x1b[H1\r\n2\r\n3\r\n4"), K("a"), H("\x1b[HA\x1b[4;2H"), K("b"), K(Naws(20, 2)),
          H("\x1b[2;2Hx"), K("c"), H("\r\n5")},
         Screen({"1", "2", "3", "4"}) + Screen({"A", "2", "3", "4"}) + Screen({"4x", "5"})},
        {"screen_left_out_as_it_goes_off_with_rows_never_written",
         {H("\x1b[Hx"), K("a"), H("\x1b[4;1H\r\n\r\n\r\n")}, "x\r\n\r\n\r\n", {20, 4}},
        {"screen_left_out_as_it_goes_off_keeps_the_one_written",
         {H("\x1b[H1\r\n2\r\n3"), K("a"), H("\x1b[3;1HX"), K("b"), H("Y\r\n4")},
         Screen({"1", "2", "3"}) + Screen({"2", "XY", "4"}),
         {20, 3}},
        {"scrolled_line_changed_since_written",
         {H("\x1b[H1\r\n2\r\n3"), K("x"), H("\x1b[1;1HX\x1b[3;1H\r\n4")},
         Screen({"1", "2", "3"}) + "X\r\n" + Screen({"2", "3", "4"}),
         {20, 3}},
        {"scrolled_line_after_a_wipe_is_new",
         {H("\x1b[H1\r\n2\r\n3"), K("x"), H("\x1b[3;1HZ\x1b[2J\x1b[H1\r\n2\r\nZ\r\n4")},
         Screen({"1", "2", "3"}) + "1\r\n" + Screen({"2", "Z", "4"}),
         {20, 3}},
        {"unchanged_screen_not_read_again", {H("\x1b[Hab"), K("x"), H("\x1b[H"), K("y")}, Screen({"ab"})},
        {"typing_inside_a_line_extends_it",
         {H("\x1b[Hhello world\r\n~"), K(","), H("\x1b[1;6H\x1b[@,"), K(" "), H("\x1b[@ "), K("x"), H("\x1b[@x")},
         Screen({"hello, x world", "~"})},
        {"typing_at_the_cursor_only", {H("\x1b[Hhello world"), K(","), H("\x1b[1;3H\x1b[@,\x1b[1;9H")},
         Screen({"hello world"}) + Screen({"he,llo world"})},
        {"typing_in_one_row_only", {H("\x1b[Hab\r\ncd"), K("x"), H("\x1b[1;2H\x1b[@x\x1b[2;2H\x1b[@y\x1b[2;3H")},
         Screen({"ab", "cd"}) + Screen({"axb", "cyd"})},
    };
    for (const auto& c : cases)
        CheckText(c);
}

// Every screen the person saw is written once, in the order they saw it,
// and nothing on the screen is lost.
TEST(ScreenText, EveryScreenOnceInOrder)
{
    // Eight lines on the screen of 5 rows used below: p1 to p3 go off the top and p4 to q3 stay.
    // Scrolling down by three then pushes q1, q2 and q3 off the bottom, where no scrolled line is
    // made of them, so the full screen has to be written before the first of them is lost.
    const std::string p = "p1\r\np2\r\np3\r\np4\r\np5\r\nq1\r\nq2\r\nq3";
    const std::string pushed = "p1\r\np2\r\np3\r\n";
    const std::vector<std::string> shell = {"sh$ less f", "sh$"};
    std::string rows22;
    // The 22 lines leave the cursor on row 23 of 24. When the window shrinks to 10 rows, the rows
    // kept are those that end at the cursor, 14 to 23.
    for (int k = 1; k <= 22; ++k)
        rows22 += "out " + std::to_string(k) + "\r\n";
    std::vector<std::string> all22, last10;
    for (int k = 1; k <= 22; ++k)
        all22.push_back("out " + std::to_string(k));
    for (int k = 14; k <= 22; ++k)
        last10.push_back("out " + std::to_string(k));
    last10.push_back("sh$");
    // What falls off the bottom is lost for good, so it calls for a screen first, but just where a
    // row with text is pushed out. With "1" and "2" on three rows, inserting one line pushes a
    // blank row and nothing is written; inserting two pushes "2" as well, and the screen is
    // written before. In scroll_up_by_a_screen_or_more a scroll by 5 on 3 rows gives 3 lines, not
    // 5.
    const TextCase cases[] = {
        {"main_screen_before_the_pages",
         {H("sh$ less f\r\n\x1b[?1049h\x1b[Hpage one"), K(" "), H("\x1b[2J\x1b[Hpage two"), K("q"), H("\x1b[?1049lsh$ ")},
         Screen({"sh$ less f"}) + Screen({"page one"}) + Screen({"page two"}) + Screen(shell)},
        {"reverse_index_at_the_top", {H(p + "\x1b[H\x1bM\x1bM\x1bM")}, pushed + Screen({"p4", "p5", "q1", "q2", "q3"}), {20, 5}},
        {"lines_inserted_at_the_top", {H(p + "\x1b[H\x1b[3L")}, pushed + Screen({"p4", "p5", "q1", "q2", "q3"}), {20, 5}},
        {"scrolled_down", {H(p + "\x1b[3T")}, pushed + Screen({"p4", "p5", "q1", "q2", "q3"}), {20, 5}},
        {"reverse_scroll_of_rows_shown_writes_nothing_more",
         {H(p), K("x"), H("\x1b[H\x1bM\x1bM")},
         pushed + Screen({"p4", "p5", "q1", "q2", "q3"}), {20, 5}},
        {"repaint_after_a_larger_window",
         {K(Naws(40, 2)), H("TOP one\r\nTOP two"), K(Naws(40, 5)), H("\x1b[H\x1b[KNEW one\r\n\x1b[KNEW two\r\n\x1b[KNEW three")},
         Screen({"TOP one", "TOP two"}) + Screen({"NEW one", "NEW two", "NEW three"})},
        {"main_screen_narrowed_behind_the_alternate_one",
         {H(std::string(62, 'w') + "\r\n\x1b[?1049h\x1b[Hedit"), K(Naws(30, 24)), H("\x1b[?1049lsh$ ")},
         Screen({std::string(62, 'w')}) + Screen({"edit"}) + Screen({std::string(30, 'w'), std::string(30, 'w'), "ww", "sh$"})},
        {"main_screen_shortened_behind_the_alternate_one",
         {H(rows22 + "\x1b[?1049h\x1b[Hedit"), K(Naws(80, 10)), H("\x1b[?1049lsh$ ")},
         Screen(all22) + Screen({"edit"}) + Screen(last10)},
        {"scroll_up_by_a_screen_or_more", {H("1\r\n2\r\n3\x1b[5S4")}, "1\r\n2\r\n3\r\n" + Screen({"", "", " 4"}), {20, 3}},
        {"scroll_up_by_a_screen_after_one_shown", {H("\x1b[H1\r\n2\r\n3"), K("x"), H("\x1b[HA\x1b[3S")},
         Screen({"1", "2", "3"}) + "A\r\n", {20, 3}},
        {"reverse_index_below_the_top_takes_nothing", {H("1\r\n2\r\n3\x1b[2;1H\x1bMx")}, Screen({"x", "2", "3"}), {20, 3}},
        {"reverse_index_pushing_a_blank_row_takes_nothing", {H("1\r\n2\x1b[H\x1bMx")}, Screen({"x", "1", "2"}), {20, 3}},
        {"reverse_index_reads_the_row_changed_last", {H("\x1b[H1\r\n2\r\n3"), K("x"), H("\rZ\x1b[H\x1bMx")},
         Screen({"1", "2", "3"}) + Screen({"1", "2", "Z"}) + Screen({"x", "1", "2"}), {20, 3}},
        {"lines_inserted_below_the_region_take_nothing", {H("1\r\n2\r\n3\x1b[1;2r\x1b[3;1H\x1b[Lx")}, Screen({"1", "2", "x"}), {20, 3}},
        {"lines_inserted_above_the_region_take_nothing", {H("1\r\n2\r\n3\x1b[2;3r\x1b[1;1H\x1b[Lx")}, Screen({"x", "2", "3"}), {20, 3}},
        {"line_inserted_pushing_a_blank_row_takes_nothing", {H("1\r\n2\x1b[H\x1b[Lx")}, Screen({"x", "1", "2"}), {20, 3}},
        {"lines_inserted_lose_each_row_they_push", {H("1\r\n2\x1b[H\x1b[2Lx")}, Screen({"1", "2"}) + Screen({"x", "", "1"}), {20, 3}},
        {"region_scrolled_down_by_all_of_it_is_a_repaint",
         {H("\x1b[H1\r\n2\r\n3\r\n4\r\n5\x1b[1;2r\x1b[5;1H"), K("x"), H("zz\x1b[30T"), K("y"), H("\ryy")},
         Screen({"1", "2", "3", "4", "5"}) + Screen({"", "", "3", "4", "zz"}) + Screen({"", "", "3", "4", "yy"}), {20, 5}},
        {"no_lines_inserted_is_one", {H("1\r\n2\r\n3\x1b[H\x1b[0Lx")}, Screen({"1", "2", "3"}) + Screen({"x", "1", "2"}), {20, 3}},
    };
    for (const auto& c : cases)
        CheckText(c);
}

// What libvterm gets wrong on its own, held to what xterm and tmux do.
TEST(ScreenText, TerminalFaults)
{
    // The letter goes to the third column, the last of a screen three wide, and 40 marks follow
    // it. Five of them are expected to be kept: a cell has room for a limited number, and the rest
    // must be dropped without spilling into another cell or moving the cursor.
    std::string marks = "\x1b[1;3He";
    for (int k = 0; k < 40; ++k)
        marks += "\xcc\x81";
    std::string prompt29;
    for (int k = 0; k < 5; ++k)
        prompt29 += "row\r\n";
    // Several cases turn on the pending wrap: after a character in the last column the cursor
    // stays there until the next one. "abcd" on 4 columns followed by erases to the right must
    // keep the d, and the "e" goes to the next row. A repeat at that point draws nothing more. The
    // two cases with huge numbers must end in the last row or cell, not wrap round to a small or
    // negative number.
    const TextCase cases[] = {
        {"saved_cursor_per_screen",
         {H("one\r\ntwo\r\n\x1b[?1049h\x1b[H\x1b" "7\x1b[9;1Hx\x1b" "8y\x1b[?1049l$ ")},
         Screen({"one", "two"}) + Screen({"y", "", "", "", "", "", "", "", "x"}) + Screen({"one", "two", "$"})},
        {"saved_cursor_keeps_the_character_sets",
         {H("\x1b" "7\x1b(0lqqk\x1b" "8hello world")}, Screen({"hello world"})},
        {"restored_character_sets_of_each_screen",
         {H("\x1b(0\x1b[?1049h\x1b(Bq\x1b" "7\x1b[?1049lq\x1b" "8q")}, Screen({"q"}) + Screen({"─"})},
        {"repeat_never_past_a_pending_wrap", {H("\x1b[2;1Hsecond\x1b[1;80Hq\x1b[5b")}, Screen({std::string(79, ' ') + "q", "second"})},
        {"erase_at_a_pending_wrap_keeps_the_last_character", {H("abcd\x1b[K\x1b[J\x1b[Xe")}, Screen({"abcd", "e"}), {4, 2}},
        {"erase_above_at_a_pending_wrap_takes_the_row", {H("abcd\r\nefgh\x1b[1Ji")}, Screen({"", "", "i"}), {4, 3}},
        {"erase_line_before_at_a_pending_wrap", {H("abcd\x1b[1Ke")}, Screen({"", "e"}), {4, 2}},
        {"repeat_a_wide_character_with_one_column_left", {H("\x1b[1;78H\xe4\xb8\xad\x1b[b")}, Screen({std::string(77, ' ') + "中"})},
        {"repeat_a_wide_character_within_the_row", {H("\xe4\xb8\x80\x1b[100b\r\nnext")},
         Screen({[] { std::string s; for (int k = 0; k < 40; ++k) s += "\xe4\xb8\x80"; return s; }(), "next"})},
        {"combining_marks_at_the_last_column", {H(marks)}, Screen({"  e\xcc\x81\xcc\x81\xcc\x81\xcc\x81\xcc\x81"}), {3, 2}},
        {"numbers_past_the_range_are_clamped", {H("top\x1b[2147483646Bbottom")}, Screen({"top", "", "", "", "   bottom"}), {20, 5}},
        {"position_past_the_range_is_the_last_cell", {H("a\x1b[4294967296;4294967296Hz")}, Screen({"a", "", "   z"}), {4, 3}},
        {"alternate_screen_among_other_modes", {H("main\x1b[?7;1049h\x1b[Halt\x1b[?7;1049lback")},
         Screen({"main"}) + Screen({"alt"}) + Screen({"mainback"})},
    };
    for (const auto& c : cases)
        CheckText(c);
}

// libvterm keeps its rows in a ring that a scroll of the whole screen turns,
// erases a whole row only when it is next looked at, and keeps such rows
// blank through a resize: the screens and the lines gone off the top are
// those of a screen that moves and erases every cell, whatever the screen
// did before (scrolled whole or in a region, the alternate screen shown,
// resized, its lines wrapped again).
TEST(ScreenText, RowsTurnedAndErasedLater)
{
    // In the first case 1 and 2 go off, the alternate screen scrolls its own "a" away without a
    // line being written, and on return a line feed pushes 3, left out since it was just shown. In
    // the second, rows 2 and 3 are a region: its scroll drops 4, moves 5 up and leaves 3 and 6
    // alone. In row_erased_inside_a_wrapped_line, 25 letters fill rows of 10, 10 and 5; with the
    // middle row erased, 20 columns join the first 10 with 10 blanks.
    const TextCase cases[] = {
        {"alternate_screen_between_scrolls", {H("1\r\n2\r\n3\r\n4\r\n5\x1b[?1049h\x1b[Ha\r\nb\r\nc\r\nd\x1b[?1049l\r\n6")},
         "1\r\n2\r\n" + Screen({"3", "4", "5"}) + Screen({"b", "c", "d"}) + Screen({"4", "5", "6"}), {10, 3}},
        {"region_scrolled_after_the_whole_screen", {H("1\r\n2\r\n3\r\n4\r\n5\r\n6\x1b[2;3r\x1b[3;1H\nX")},
         "1\r\n2\r\n" + Screen({"3", "5", "X", "6"}), {10, 4}},
        {"region_from_the_top_scrolled", {H("1\r\n2\r\n3\r\n4\x1b[1;2r\x1b[2;1H\nX")}, "1\r\n" + Screen({"2", "X", "3", "4"}), {10, 4}},
        {"row_erased_inside_a_wrapped_line_wraps_again_blank",
         {K(Naws(10, 4)), H(std::string(25, 'x') + "\x1b[2;1H\x1b[2K"), K(Naws(20, 4))}, Screen({std::string(10, 'x'), "xxxxx"})},
        {"row_scrolled_in_above_a_wrapped_row_wraps_again_blank",
         {K(Naws(10, 4)), H(std::string(15, 'x') + "\x1b[2;4r\x1b[2;1H\x1b[T"), K(Naws(20, 4))},
         Screen({std::string(10, 'x'), std::string(10, ' ') + "xxxxx"})},
        {"line_inserted_at_the_top_after_a_scroll", {H("1\r\n2\r\n3\r\n4\x1b[H\x1b[LX")},
         "1\r\n" + Screen({"2", "3", "4"}) + Screen({"X", "2", "3"}), {10, 3}},
        {"blank_rows_pushed_and_read", {H("a\r\n\r\n\r\n\r\nb")}, "a\r\n\r\n" + Screen({"", "", "b"}), {10, 3}},
        {"fewer_rows_after_scrolls", {K(Naws(10, 3)), H("1\r\n2\r\n3\r\n4\r\n5"), K(Naws(10, 2))},
         "1\r\n2\r\n3\r\n" + Screen({"4", "5"})},
        {"narrower_after_scrolls_wraps_again", {K(Naws(10, 3)), H("1\r\n2\r\n3\r\nabcdefghijklmno"), K(Naws(5, 3)), H("\x1b[3;5Hz")},
         "1\r\n2\r\n" + Screen({"3", "abcdefghij", "klmno"}) + Screen({"abcde", "fghij", "klmnz"})},
        {"wider_keeps_blank_rows_blank", {K(Naws(10, 3)), H("a\r\n\r\n\r\nb"), K(Naws(20, 3)), H("\x1b[1;1Hc")},
         "a\r\n" + Screen({"c", "", "b"})},
    };
    for (const auto& c : cases)
        CheckText(c);
}

// A typed key reads the screen when a cursor-addressed repaint came since
// the last screen read, or lines moved that did not go to the lines
// scrolled off, and only then: the screen read last is the one at the key,
// or, with nothing changed since, none after it.
TEST(ScreenText, RepaintsBeforeAKey)
{
    // The sequences marked false are those that ordinary line output uses, such as colours,
    // erasing a line or moving to a column, and those that only look like a cursor position:
    // "\x1b[2 H" has an intermediate byte, "\x1b[>5H" another leader, and the one with \x18 is
    // cancelled before its H. Line feeds that scroll the main screen make lines and are no
    // repaint; on the alternate screen they make none, so there they count.
    const struct {
        const char* name;
        const char* sequence;
        bool repaint;
    } cases[] = {
        {"cursor_position", "\x1b[2;3H", true},
        {"cursor_position_hvp", "\x1b[2;3f", true},
        {"line_position", "\x1b[5d", true},
        {"cursor_up", "\x1b[A", true},
        {"cursor_to_a_line_above", "\x1b[F", true},
        {"reverse_index", "\x1bM", true},
        {"insert_line", "\x1b[L", true},
        {"delete_line", "\x1b[M", true},
        {"scroll_region", "\x1b[2;10r", true},
        {"erase_below_part", "\x1b[J", true},
        {"selective_erase_part", "\x1b[?J", true},
        {"whole_erase_then_drawing", "\x1b[2Jxy", true},
        {"alternate_screen_scrolled", "\x1b[?1049h\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\nz", true},
        {"scrolled_down", "\x1b[T", true},
        {"main_screen_scrolled_up", "\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\nz", false},
        {"cursor_down", "\x1b[B", false},
        {"cursor_forward", "\x1b[5C", false},
        {"column", "\x1b[5G", false},
        {"erase_line", "\x1b[K", false},
        {"colour", "\x1b[1;32m", false},
        {"index", "\x1b" "D", false},
        {"next_line", "\x1b" "E", false},
        {"erase_scrollback", "\x1b[3J", false},
        {"private_mode", "\x1b[?25l", false},
        {"intermediate_byte", "\x1b[2 H", false},
        {"other_leader", "\x1b[>5H", false},
        {"two_leaders", "\x1b[??5H", false},
        {"cancelled", "\x1b[5\x18H", false},
        {"inside_a_title", "\x1b]2;[H\x07", false},
        {"carriage_return", "\r", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // No byte here belongs to the Telnet layer, so the length of the string is also the place
        // in the host's stream where the key comes.
        const std::string host = std::string("top\r\n\r\nab") + c.sequence;
        std::vector<Written> seen;
        // The last read is a colour reset of three bytes, which changes no cell. It moves the end
        // of the stream past the place of the key, so that a screen taken at the key can be told
        // from one taken at the end.
        ScreenOf({H(host), K("x"), H("\x1b[m")}, {}, &seen);
        // The check has to stop the test, as back() on an empty list is undefined.
        ASSERT_FALSE(seen.empty());
        // For the cursor position the host's bytes are 9 and 6, so a screen taken at the key is at
        // 15, and the end adds none since nothing changed. For a colour, 9 and 7 make 16; the key
        // takes nothing, and the screen is read at the end, at 19.
        EXPECT_EQ(seen.back().at, c.repaint ? host.size() : host.size() + 3);
    }
}

// Where in the host's stream each screen and line is written: a line at the
// token that pushed it off the top, a screen taken before a token at the
// token's first byte (a sequence's ESC, in the read before or not), one at
// a window size or at the end of the log where the host's bytes stood; and
// whether each line went on, wrapped, in the row after it. Each as
// "screen@PLACE" or "line@PLACE:TEXT", a "~" after a line that wraps.
TEST(ScreenText, PlacesOfWhatIsWritten)
{
    const std::string x10(10, 'x'), x15(15, 'x');
    // In the first case the line feeds are at bytes 2, 5 and 8. The third one, on the last of
    // three rows, pushes "1" off, so the line is at 8 and the final screen at 10, the length of
    // the stream. When ESC ends one read and its "c" starts the next, the place is still 3, the
    // ESC's. In the alternate screen's case an A is drawn over the same A, so nothing changed
    // after 18 and the end writes no second screen.
    const struct {
        const char* name;
        std::vector<Chunk> reads;
        ScreenSize size;
        std::string written;
    } cases[] = {
        {"line_at_the_line_feed_that_pushes_it", {H("1\r\n2\r\n3\r\n4")}, {20, 3}, "line@8:1 screen@10"},
        {"screen_at_the_reset", {H("one\x1b" "ctwo")}, {}, "screen@3 screen@8"},
        {"screen_at_a_reset_cut_from_its_letter", {H("one\x1b"), H("ctwo")}, {}, "screen@3 screen@8"},
        {"screen_at_a_reset_starting_a_read", {H("one"), H("\x1b" "ctwo")}, {}, "screen@3 screen@8"},
        {"alternate_screen_kept_through_a_wider_one", {H("\x1b[?1049h\x1b[HA\r\nB\x1b[H"), K("x"), K(Naws(100, 24)), H("A")}, {},
         "screen@18"},
        {"screen_at_a_wipe_after_a_character_cut", {H("\xc3"), H("\xa9\x1b[2Jx")}, {}, "screen@2 screen@7"},
        {"wrapped_line_pushed_by_a_scroll", {H(x15 + "\r\nab\r\ncd")}, {10, 2},
         "line@16:" + x10 + "~ line@20:xxxxx screen@23"},
        {"wrapped_line_pushed_by_a_smaller_screen", {K(Naws(10, 4)), H(std::string(25, 'x') + "\r\nend"), K(Naws(10, 2))}, {},
         "line@30:" + x10 + "~ line@30:" + x10 + "~ screen@30"},
        {"wrapped_line_pushed_by_a_scroll_after_a_smaller_screen", {K(Naws(10, 3)), H("a"), K(Naws(10, 2)), H("\r" + x15 + "\r\n")},
         {}, "line@18:" + x10 + "~ screen@19"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Written> seen;
        ScreenOf(c.reads, c.size, &seen);
        std::string got;
        for (const Written& w : seen) {
            if (!got.empty())
                got += ' ';
            got += (w.screen ? "screen@" : "line@") + std::to_string(w.at);
            // A screen's rows are left out of the result, since other tests compare them; a line
            // needs its text here to show which part of a wrapped line was pushed.
            if (!w.screen)
                got += ":" + w.text + (w.wraps ? "~" : "");
        }
        EXPECT_EQ(got, c.written);
    }
}

// Text goes out at each Flush of the record, but a screen waits for the
// next one.
TEST(ScreenText, FlushHandsOnWhatIsWritten)
{
    // The sink and the memory are declared before the record and the screen that refer to them, so
    // they are destroyed after them.
    StringSink out;
    Memory memory(out);
    ScreenRecord record(out, memory);
    ScreenText screen({}, nullptr, record, memory);
    // The first wipe takes "one" and the second takes "two". An erase leaves the cursor where it
    // was, so "two" starts after 3 columns and "three" after 6.
    const std::string host = "one\x1b[2Jtwo\x1b[2Jthree";
    screen.Host(host.data(), host.size());
    // Without a Flush a small text stays in the record, even though two screens have been taken by
    // now.
    EXPECT_EQ(out.text, "");
    record.Flush();
    // The screen holding "two" is held back although it is complete: the record cannot tell yet
    // whether the next screen only adds to it, in which case it would be dropped.
    EXPECT_EQ(out.text, Screen({"one"}));
    // Finish takes the last screen, which settles the one before it, and with nothing more to come
    // the Flush after it hands on both.
    screen.Finish();
    record.Flush();
    EXPECT_EQ(out.text, Screen({"one"}) + Screen({"   two"}) + Screen({"      three"}));
}

// A read of the log full of screens hands its text on as it goes, so that
// no more than 256 KiB of it is held back.
TEST(ScreenText, ManyScreensHandedOnAsTheyCome)
{
    StringSink out;
    Memory memory(out);
    ScreenRecord record(out, memory);
    ScreenText screen({}, nullptr, record, memory);
    std::string host, all;
    for (int k = 0; k < 150; ++k) {
        // The letter changes with each screen, so no screen is merely an addition to the one
        // before, and none is dropped. Rows of one screen are alike, which does no harm, as
        // nothing here scrolls.
        const std::string row(80, static_cast<char>('a' + k % 26));
        host += "\x1b[H";
        // 24 rows of 80 are sent without line ends, as the terminal wraps by itself. After the
        // last cell the wrap stays pending, so the screen is full and no row has gone off the top.
        for (int r = 0; r < 24; ++r)
            host += row;
        host += "\x1b[2J";
        // The wipe at the end of the last round takes the 150th screen too, but it still waits for
        // a next one and Finish is not called, so 149 are expected.
        if (k < 149)
            all += Screen(std::vector<std::string>(24, row));
    }
    screen.Host(host.data(), host.size());
    // Each screen is 24 rows of 82 bytes and 3 for the FF line, 1971 in all; 149 of them make
    // 293,679 bytes. That is more than the 262,144 that may be held back, so over 31,000 bytes
    // must be out before the first Flush. With fewer screens the check could pass with nothing
    // handed on.
    EXPECT_GT(out.text.size() + (std::size_t(1) << 18), all.size());
    record.Flush();
    EXPECT_EQ(out.text, all);

    // Lines gone off the top, the 23 still on the screen not yet written.
    StringSink lines;
    Memory more(lines);
    ScreenRecord lineRecord(lines, more);
    ScreenText scrolled({}, nullptr, lineRecord, more);
    host.clear();
    all.clear();
    // Each line begins with its number, so a line lost, doubled or out of order shows in the
    // comparison. The lines that go off come to 301,142 bytes, again more than may be held back.
    for (int k = 0; k < 4000; ++k) {
        const std::string line = std::to_string(k) + std::string(70, '-');
        host += line + "\r\n";
        // The last line end leaves the cursor on an empty 24th row with 23 lines above it. Of the
        // 4000 lines, 3977 have gone off the top, the last of them number 3976.
        if (k < 4000 - 23)
            all += line + "\r\n";
    }
    scrolled.Host(host.data(), host.size());
    EXPECT_GT(lines.text.size() + (std::size_t(1) << 18), all.size());
    lineRecord.Flush();
    EXPECT_EQ(lines.text, all);
}

// A log on its way through the conversion: the text of a block goes out
// before the next block is read.
TEST(ScreenText, TextOfABlockGoesOutBeforeTheNext)
{
    class Watched : public MemorySource {
    public:
        Watched(std::string_view log, const StringSink& sink) : MemorySource(log), out(sink) {}
        long Read(char* buf, std::size_t cap) override
        {
            // The output is copied before the read is made, so each entry is what had gone out
            // when the conversion came back for more of the log. The last entry is the state
            // before the final read.
            seen.push_back(out.text);
            return MemorySource::Read(buf, cap);
        }
        // A reference and not a copy, so that each read sees the text as it is at that moment; the
        // sink has to outlive the source.
        const StringSink& out;
        std::vector<std::string> seen;
    };
    const std::string log = LogOf({H("one\x1b[2Jtwo\x1b[2Jthree")});
    StringSink out;
    Watched in(log, out);
    Flags flags;
    flags.Screen = 1;
    ChosenEngine().convert(in, out, flags, kBlock, 1);
    // This guards the back() below against a conversion that made no read at all.
    ASSERT_FALSE(in.seen.empty());
    // The screen taken last waits for the next one, which the end takes.
    EXPECT_EQ(in.seen.back(), Screen({"one"}));
    // By the end of the conversion the waiting screen and the one left on the terminal must both
    // have gone out, with no Flush asked for here.
    EXPECT_EQ(out.text, Screen({"one"}) + Screen({"   two"}) + Screen({"      three"}));
}

// The conversion's intake hands the screen what the log holds: each
// recorded session gives the text of its bytes fed straight in, and the
// same data cut into log lines of other widths gives the same text.
TEST(ScreenText, ReadsOfOtherSizes)
{
    // A fixed seed, and mt19937 gives the same numbers with every standard library, so a cut that
    // fails can be made again.
    std::mt19937 rng(17);
    std::vector<std::size_t> random;
    // Sizes run from 1 to 19, since the remainder is 0 to 18. They are mixed so that the cuts do
    // not fall at a regular distance, as those of one fixed size do.
    for (int k = 0; k < 1000; ++k)
        random.push_back(1 + rng() % 19);
    for (const char* name : {"vim", "less", "progress", "dialog", "vim_resized", "vim_insert", "man", "top"}) {
        const std::vector<Chunk> reads = ChunksOf(Fixture(name));
        // A fixture that could not be read, or held no reads, would make both sides empty and
        // equal; this stops the test before that.
        ASSERT_FALSE(reads.empty()) << name;
        // The reads as recorded, fed straight to the screen, are the measure for both comparisons:
        // the log taken through the conversion as it is, and the log written again with its data
        // cut anew.
        const std::string text = ScreenOf(reads);
        EXPECT_EQ(ScreenOfLog(Fixture(name)), text) << name;
        for (const auto& sizes : {std::vector<std::size_t>{1}, {3}, {7}, {19}, random}) {
            // The first size names the list in the message; a list of more than one can only be
            // the random one.
            SCOPED_TRACE(testing::Message() << name << " in reads of " << sizes[0] << (sizes.size() > 1 ? " and others" : ""));
            EXPECT_EQ(ScreenOfLog(LogOf(Recut(reads, sizes))), text);
        }
    }
}

// Memory that runs out after a number of allocations, and counts them.
class CountedMemory : public Memory {
public:
    // A budget of -1 means no limit: the count goes on down from there and does not meet the 0
    // that stops it. A budget of n lets n allocations succeed and fails the next one.
    CountedMemory(TextSink& sink, long budget) : Memory(sink), left(budget) {}
    long taken = 0;

protected:
    void* Allocate(std::size_t n) override
    {
        // Returning null is how an allocation fails here, and it is not counted in taken. The
        // caller of Allocate has to deal with it; the run then ends with status 4, as the death
        // test below expects.
        if (left == 0)
            return nullptr;
        --left;
        ++taken;
        // The memory comes back zeroed, which the test of large blocks checks for new blocks and
        // reused ones alike.
        return std::calloc(1, n);
    }

private:
    long left;
};

// The terminal's blocks: one of 64 KiB or more given back is kept, the
// largest given back, and handed out again, zeroed, for a block that it
// holds and that is at least half its size; a smaller one is not kept.
TEST(Memory, LargeBlocksGivenBackAreUsedAgain)
{
    constexpr std::size_t k64 = std::size_t(1) << 16;
    // With 2 * k64 kept, 131,072 bytes, a request for 65,536 is exactly half and gets the kept
    // block, while 65,535 gets a new one. In larger_given_back_after_kept the kept block cannot
    // hold 4 * k64, so a new one is made; given back, it takes the place of the smaller. The
    // request for 4 * k64 then reuses it, and the one for 2 * k64 finds nothing kept.
    const struct {
        const char* name;
        std::vector<std::size_t> back;  // blocks taken and given back, in order
        std::vector<std::size_t> asked;
        std::vector<bool> fresh;        // whether each block asked for is a new one
    } cases[] = {
        {"same_size", {2 * k64}, {2 * k64}, {false}},
        {"half_its_size", {2 * k64}, {k64}, {false}},
        {"less_than_half", {2 * k64}, {k64 - 1}, {true}},
        {"more_than_it_holds", {2 * k64}, {2 * k64 + 1}, {true}},
        {"the_smallest_kept", {k64}, {k64}, {false}},
        {"smaller_not_kept", {k64 - 1}, {k64 - 1}, {true}},
        {"handed_out_once", {2 * k64}, {2 * k64, 2 * k64}, {false, true}},
        {"larger_given_back_after_kept", {2 * k64, 4 * k64}, {4 * k64, 2 * k64}, {false, true}},
        {"smaller_given_back_after_not_kept", {4 * k64, 2 * k64}, {2 * k64, 4 * k64}, {false, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StringSink sink;
        CountedMemory m(sink, -1);
        for (std::size_t n : c.back) {
            void* b = m.Block(n);
            // The block is filled with something other than zero before it goes back, so that a
            // block handed out again without being cleared would fail the count of zeros below.
            std::memset(b, 0xAB, n);
            m.Drop(b);
        }
        // Giving back nothing must be allowed and must leave the block being kept as it is, or the
        // cases that expect a reused block would fail.
        m.Drop(nullptr);
        // Blocks asked for are held until the case is over. If the first were given back at once,
        // handed_out_once would get it a second time and see no new allocation.
        std::vector<void*> held;
        for (std::size_t k = 0; k < c.asked.size(); ++k) {
            const long before = m.taken;
            auto* b = static_cast<unsigned char*>(m.Block(c.asked[k]));
            // A new block shows as a rise in the count of allocations; a reused one leaves it
            // unchanged. Comparing addresses would not do, as the system may hand out the same
            // address again.
            EXPECT_EQ(m.taken != before, c.fresh[k]) << k;
            EXPECT_EQ(std::count(b, b + c.asked[k], 0), static_cast<long>(c.asked[k])) << k;
            held.push_back(b);
        }
        for (void* b : held)
            m.Drop(b);
    }
}

// Bytes swapped take their memory with them: what grows next comes from it.
TEST(Memory, BytesSwappedKeepTheirMemory)
{
    StringSink sink;
    CountedMemory one(sink, -1), other(sink, -1);
    // The namespace has to be written out: the plain name would find the helper at the top, which
    // makes strings from literals.
    quorvane::Bytes a(one), b(other);
    a.Add(std::string(300, 'a'));
    // After this, b has the 300 letters along with the memory they came from, and a has b's empty
    // state and the other memory.
    a.Swap(b);
    b.Add(std::string(1000, 'b'));
    EXPECT_EQ(b.View(), std::string(300, 'a') + std::string(1000, 'b'));
    // One allocation held the 300 bytes, and one more let b grow to 1300 after the swap. Both came
    // from the first memory; growing from the other would mix blocks of two owners, so its count
    // must stay at 0.
    EXPECT_EQ(one.taken, 2);
    EXPECT_EQ(other.taken, 0);
}

// Feeds the reads to the rooms, the text handed on after each.
long FeedFlushing(const std::vector<Chunk>& reads, TextSink& out, long budget, int passes = 1, long* after = nullptr)
{
    CountedMemory memory(out, budget);
    ScreenRecord record(out, memory);
    ScreenText screen({}, nullptr, record, memory);
    // The same terminal goes through all passes, with nothing reset in between, so to the screen
    // mode it is one long session. Finish comes once, after the last pass.
    for (int pass = 0; pass < passes; ++pass) {
        for (const Chunk& r : reads) {
            if (r.marker == '>')
                screen.Keys(r.bytes.data(), r.bytes.size());
            else
                screen.Host(r.bytes.data(), r.bytes.size());
            // Flushing after each read keeps the text held back small, so the buffers' size
            // depends on the screen and not on how many reads there are.
            record.Flush();
        }
        // Passes count from 0, so this is the number of allocations once the fifth is done. A
        // caller that passes after needs at least five passes, or the value is not set.
        if (after && pass == 4)
            *after = memory.taken;
    }
    screen.Finish();
    record.Flush();
    return memory.taken;
}

// Whatever the log's length, the screen mode's memory is that of one
// screen: a session replayed over and over, after the first few times,
// makes no allocation (its buffers have grown to the size of a screen).
TEST(ScreenText, LongSessionAllocatesNoMore)
{
    StringSink out;
    long first = 0;
    // Twenty passes, of which the first five may allocate. The result covers all of them and the
    // Finish, so it equals the earlier count only if the other fifteen passes allocated nothing.
    const long all = FeedFlushing(ChunksOf(Fixture("vim")), out, -1, 20, &first);
    // Without this check, a run that made no allocation through this memory would pass with 0 on
    // both sides.
    EXPECT_GT(first, 0);
    EXPECT_EQ(all, first);
}

// A sink that keeps its text in a file, which Discard empties, so that what
// a run that ends early left behind can be looked at afterwards.
class FileSink : public TextSink {
public:
    // The file is emptied at the start, so text left by the case before cannot be taken for this
    // one's.
    explicit FileSink(std::string name) : path(std::move(name)) { testing_files::WriteFile(path, ""); }
    bool Write(const char* p, std::size_t n) override
    {
        // The file is opened and closed again for each write, so what was written is in the file
        // itself even if the process ends right after. The "b" keeps CR LF as it is, and "a" puts
        // each write after the last.
        FILE* f = std::fopen(path.c_str(), "ab");
        const bool ok = f && std::fwrite(p, 1, n, f) == n;
        if (f)
            std::fclose(f);
        return ok;
    }
    // Running out of memory has to take back all that was written. Emptying the file makes that
    // visible to the parent process, which cannot see the memory of the one that ended.
    void Discard() override { testing_files::WriteFile(path, ""); }
    std::string path;
};

// Running out of memory, in libvterm or in the screen mode's own buffers,
// takes back the text written and ends the run with status 4.
TEST(ScreenTextDeathTest, OutOfMemory)
{
    const std::vector<Chunk> reads = ChunksOf(Fixture("vim"));
    StringSink whole;
    // A run without a limit tells how many allocations the session needs, so the last budget stays
    // right when the screen mode or libvterm comes to need more or fewer.
    const long all = FeedFlushing(reads, whole, -1);
    // Budget 0 fails the very first allocation and 3 fails the fourth. With all - 1 just the last
    // one of the run fails, by which time earlier reads have been flushed to the file, so this is
    // the case that has text to take back.
    const struct {
        const char* name;
        long budget;
    } cases[] = {
        {"making_the_terminal", 0},
        {"inside_the_terminal", 3},
        {"growing_a_buffer_after_text_went_out", all - 1},
    };
    const std::string path = testing::TempDir() + "quorvane-screen-memory.txt";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The statement runs in a child process, which must leave with status 4 and write just
        // this message to standard error. The sink is made inside the statement, so the child
        // itself empties the file before it starts.
        EXPECT_EXIT(
            {
                FileSink out(path);
                FeedFlushing(reads, out, c.budget);
            },
            testing::ExitedWithCode(4), "^Out of Memory !\r\n$");
        // This is read in the parent, after the child has ended. An empty file means that the text
        // was discarded before the exit, not merely that writing stopped.
        EXPECT_EQ(testing_files::ReadFile(path), "");
    }
    // The cases share one file, so it is removed once, after the last of them.
    std::remove(path.c_str());
}

}  // namespace
