// Google Benchmark target for the screen mode: the recorded sessions of
// tests/data/screen, one after another until the log is 32 MiB, fed to a
// ScreenText read by read, with a Flush after each MiB of log, as the
// conversion's blocks would. The rate is in MB/s of log.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "screen.h"
#include "../tests/screen_log.h"

using namespace quorvane;
using namespace quorvane::testing_screen;

namespace {

struct Session {
    std::vector<Chunk> reads;
    std::vector<std::size_t> blockEnds;  // the reads after which a MiB of log is complete
    std::size_t logBytes = 0;
};

const Session& Sessions()
{
    static const Session s = [] {
        Session all;
        std::string logs;
        for (const char* name : {"vim", "less", "progress", "dialog"}) {
            std::ifstream f(std::string(QUORVANE_DATA) + "/screen/" + name + ".log", std::ios::binary);
            std::ostringstream text;
            text << f.rdbuf();
            logs += text.str();
        }
        const std::vector<Chunk> one = ChunksOf(logs);
        std::size_t inBlock = 0;
        while (all.logBytes < (std::size_t(32) << 20) && !one.empty()) {
            for (const Chunk& r : one) {
                // The recorder's line: marker, TAB, 39 digits and spaces, two
                // spaces, the ASCII column, CR LF.
                const std::size_t line = 45 + r.bytes.size();
                all.reads.push_back(r);
                all.logBytes += line;
                inBlock += line;
                if (inBlock >= (std::size_t(1) << 20)) {
                    all.blockEnds.push_back(all.reads.size());
                    inBlock = 0;
                }
            }
        }
        return all;
    }();
    return s;
}

class NullSink : public TextSink {
public:
    bool Write(const char*, std::size_t n) override
    {
        written += n;
        return true;
    }
    std::size_t written = 0;
};

void BM_ScreenMode(benchmark::State& state)
{
    const Session& s = Sessions();
    std::size_t text = 0;
    for (auto _ : state) {
        NullSink out;
        Memory memory(out);
        ScreenRecord record(out, memory);
        ScreenText screen({}, nullptr, record, memory);
        std::size_t next = 0;
        for (std::size_t i = 0; i < s.reads.size(); ++i) {
            const Chunk& r = s.reads[i];
            if (r.marker == '>')
                screen.Keys(r.bytes.data(), r.bytes.size());
            else
                screen.Host(r.bytes.data(), r.bytes.size());
            if (next < s.blockEnds.size() && s.blockEnds[next] == i + 1) {
                record.Flush();
                ++next;
            }
        }
        screen.Finish();
        record.Flush();
        text = out.written;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.logBytes));
    state.counters["text_MiB"] = static_cast<double>(text) / (1 << 20);
}

BENCHMARK(BM_ScreenMode)->Unit(benchmark::kMillisecond);

}  // namespace
