// Writes the host's side of a log, its Telnet layer stripped, to standard
// output: the bytes another terminal (tmux) is given to replay the session
// the screen mode replays, for the benchmark's comparison.
//
//     host_stream LOG > HOST
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "../tests/screen_log.h"
#include "telnet.h"

using namespace quorvane;
using namespace quorvane::testing_screen;

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: host_stream LOG > HOST\n");
        return 2;
    }
    std::ifstream f(argv[1], std::ios::binary);
    if (!f) {
        std::perror(argv[1]);
        return 1;
    }
    std::ostringstream text;
    text << f.rdbuf();
    Telnet host;
    std::string data;
    for (const Chunk& c : ChunksOf(text.str())) {
        if (c.marker == '>')
            continue;
        data.resize(c.bytes.size());
        char* o = data.data();
        for (const char* p = c.bytes.data(); p < c.bytes.data() + c.bytes.size();)
            p = host.Strip(p, c.bytes.data() + c.bytes.size(), o);
        std::fwrite(data.data(), 1, static_cast<std::size_t>(o - data.data()), stdout);
    }
    return 0;
}
