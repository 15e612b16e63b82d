// The converter on a number of threads the benchmark sets, to measure the
// conversion on several threads beside the one on one thread: the program
// itself always chooses, as THREADS 0 does.
//
//     threads_converter THREADS <infile> <outfile> [/a] [/i] [/o] [/c] [/p]
#include <cstdlib>

#include "convert.h"
#include "rules.h"
#include "system.h"

using namespace quorvane;

int main(int argc, char** argv)
{
    if (argc < 4)
        return 1;
    Flags flags;
    for (int k = 4; k < argc; ++k) {
        switch (quorvane::toupper(argv[k][1])) {
        case 'A': flags.StripAnsi = 0; break;
        case 'I': flags.KeepInput = 0; break;
        case 'O': flags.KeepOutput = 0; break;
        case 'C': flags.CRetLFeed = 1; break;
        case 'P': flags.FormatPara = flags.CRetLFeed = 1; break;
        default: return 1;
        }
    }
    LogFile in;
    TextFile out;
    if (in.Open(argv[2]) != Opened::kOk || out.Open(argv[3], in) != Opened::kOk)
        return 2;
    ConvertLog(in, out, flags, kBlock, static_cast<unsigned>(std::atoi(argv[1])));
    in.Close();
    return out.Close() ? 0 : 3;
}
