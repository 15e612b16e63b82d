// quorvane: the command line and the order of the run.
#include <cstddef>
#include <string_view>

#include "convert.h"
#include "fail.h"
#include "options.h"
#include "progress.h"
#include "system.h"

using namespace quorvane;

namespace {

// The usage text, built when the program is compiled, so that printing it
// needs no memory. The banner's frame is drawn with the double-line box
// characters of code page 437; the text inside it is 58 characters wide.
class UsageText {
public:
    static constexpr std::size_t kWidth = 58;
    static constexpr std::string_view kTitle = "QUORVANE Text Formatter Utility for IBM(TM) Telnet Hexdump";
    static constexpr std::string_view kSubtitle = "  Converts Telnet hexdump logs into readable text files   ";
    static_assert(kTitle.size() == kWidth && kSubtitle.size() == kWidth, "the banner fills its frame");

    constexpr UsageText()
    {
        Edge('\xC9', '\xBB');
        Framed(kTitle);
        Framed(kSubtitle);
        Edge('\xC8', '\xBC');
        Add("Usage:\n"
            "quorvane <infile> <outfile> [-/aA] [-/iI] [-/oO] [-/pP] [-/hH?]\n"
            "Where - or / is the delimiter character,\n"
            "  aA|NSI/VTxxx codes are kept,\n"
            "  iI|ncoming lines are skipped,\n"
            "  oO|output from keyboard is skipped,\n"
            "  cC|arraige Return Linefeed toggle,\n"
            "  pP|aragraph keeps CR/LF only if double,\n"
            " ?hH|elp causes this message to be printed.\n"
            "E.g. quorvane foo.log foo.txt /o /c works well for EMACS\n"
            "\n");
    }
    constexpr std::string_view View() const { return {text, n}; }

private:
    constexpr void Add(std::string_view s)
    {
        for (char c : s)
            text[n++] = c;
    }
    constexpr void Edge(char left, char right)
    {
        text[n++] = left;
        for (std::size_t i = 0; i < kWidth; ++i)
            text[n++] = '\xCD';
        text[n++] = right;
        text[n++] = '\n';
    }
    constexpr void Framed(std::string_view s)
    {
        text[n++] = '\xBA';
        Add(s);
        text[n++] = '\xBA';
        text[n++] = '\n';
    }

    char text[1024] = {};
    std::size_t n = 0;
};

constexpr UsageText kUsage;

[[noreturn]] void PrintUsage(int code) { Fail(kUsage.View(), code); }

// A file that cannot be opened ends the run with the usage text and its
// status, or, when memory ran out, with the message for that.
void Check(Opened result, int status)
{
    if (result == Opened::kNoMemory)
        OutOfMemory();
    if (result != Opened::kOk)
        PrintUsage(status);
}

int Main(int argc, NameChar** argv)
{
    KeepStandardStreams();
    Flags flags;
    if (argc < 3)
        PrintUsage(status::kTooFewNames);
    LogFile in;
    Check(in.Open(argv[1]), status::kLogUnopened);
    TextFile out;
    Check(out.Open(argv[2], in), status::kTextUnopened);
    for (int k = 3; k < argc; ++k)
        if (!ReadOption(argv[k], flags))
            PrintUsage(status::kDone);
    // A long run shows how far it is on a terminal of its own.
    Progress progress(in, ErrorIsTerminal() && !out.IsTerminal());
    ConvertLog(progress, out, flags);
    progress.End();
    in.Close();
    return out.Close() ? status::kDone : status::kCloseFailed;
}

}  // namespace

int QUORVANE_ENTRY(int argc, NameChar** argv) { return Main(argc, argv); }
