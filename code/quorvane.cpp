// quorvane: the command line and the order of the run.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "quorvane.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

using namespace quorvane;

namespace {

// The banner's frame is drawn with the double-line box characters of code
// page 437; the text inside it is 58 characters wide.
std::string UsageText()
{
    const std::string edge(58, '\xCD');
    return "\xC9" + edge + "\xBB\n"
           "\xBAQUORVANE Text Formatter Utility for IBM(TM) Telnet Hexdump\xBA\n"
           "\xBA  Converts Telnet hexdump logs into readable text files   \xBA\n"
           "\xC8" + edge + "\xBC\n"
           "Usage:\n"
           "quorvane <infile> <outfile> [-/aA] [-/iI] [-/oO] [-/pP] [-/hH?]\n"
           "Where - or / is the delimiter character,\n"
           "  aA|NSI/VTxxx codes are kept,\n"
           "  iI|ncoming lines are skipped,\n"
           "  oO|output from keyboard is skipped,\n"
           "  cC|arraige Return Linefeed toggle,\n"
           "  pP|aragraph keeps CR/LF only if double,\n"
           " ?hH|elp causes this message to be printed.\n"
           "E.g. quorvane foo.log foo.txt /o /c works well for EMACS\n"
           "\n";
}

[[noreturn]] void PrintUsage(int code) { Fail(UsageText(), code); }

// Only the second character of an option counts: the first is taken as its
// delimiter, whatever it is, and letters cannot be combined.
void ReadOption(const char* arg, Flags& flags)
{
    if (!arg[0] || !arg[1])
        PrintUsage(0);
    switch (quorvane::toupper(arg[1])) {
    case 'A': flags.StripAnsi = 0; break;
    case 'I': flags.KeepInput = 0; break;
    case 'O': flags.KeepOutput = 0; break;
    case 'C': flags.CRetLFeed = 1; break;
    case 'P':
        flags.FormatPara = 1;
        flags.CRetLFeed = 1;
        break;
    default: PrintUsage(0);
    }
}

// Opening the output empties it, so an output that is the log itself (by any
// name or link) must never be opened. Only an existing regular file can be
// lost that way; a terminal or a pipe named twice is harmless.
bool SameFile(const char* in, const char* out)
{
    std::error_code ec;
    return std::filesystem::is_regular_file(out, ec) && std::filesystem::equivalent(in, out, ec);
}

bool IsDirectory(const char* name)
{
    std::error_code ec;
    return std::filesystem::is_directory(name, ec);
}

}  // namespace

int main(int argc, char* argv[])
{
#ifdef _WIN32
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    Flags flags;
    if (argc < 3)
        PrintUsage(1);
    std::FILE* in = std::fopen(argv[1], "rb");
    if (!in || IsDirectory(argv[1]))
        PrintUsage(2);
    if (SameFile(argv[1], argv[2]))
        PrintUsage(3);
    std::FILE* out = std::fopen(argv[2], "wb");
    if (!out)
        PrintUsage(3);
    for (int k = 3; k < argc; ++k)
        ReadOption(argv[k], flags);

    FileSource log(in);
    LineTable texbuf = ReadLog(log, flags);
    (void)std::fclose(in);  // the log has been read in full: a failed close loses nothing
    RunPasses(texbuf, flags);
    FileSink text(out);
    bool written = WriteText(texbuf, text);
    return std::fclose(out) == 0 && written ? 0 : -1;
}
