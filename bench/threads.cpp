// The converter on a number of threads the benchmark sets, to measure the
// conversion on several threads beside the one on one thread: the program
// itself always chooses, as THREADS 0 does. The options come before the
// file names, so that the benchmark can append the names to a command.
//
//     threads_converter THREADS [/a] [/i] [/o] [/c] [/p] [/eNAME] <infile> <outfile>
#include <cstdlib>

#include "convert.h"
#include "options.h"
#include "system.h"

using namespace quorvane;

int main(int argc, char** argv)
{
    if (argc < 4)
        return 1;
    Flags flags;
    for (int k = 2; k < argc - 2; ++k)
        if (!ReadOption(argv[k], flags))
            return 1;
    LogFile in;
    TextFile out;
    if (in.Open(argv[argc - 2]) != Opened::kOk || out.Open(argv[argc - 1], in) != Opened::kOk)
        return 2;
    ConvertLog(in, out, flags, kBlock, static_cast<unsigned>(std::atoi(argv[1])));
    in.Close();
    return out.Close() ? 0 : 3;
}
