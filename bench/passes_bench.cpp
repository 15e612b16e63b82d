// Google Benchmark targets: the intake, each pass and the writer alone, over
// a realistic log made in memory, in MB/s of the bytes each one reads.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "quorvane.h"

using namespace quorvane;

namespace {

// A log like bench/genlog.py writes: host text with escape sequences, CR LF
// and CR NUL, short keyboard lines, 16 data bytes to a log line.
std::string MakeLog(std::size_t size)
{
    static const char* const words[] = {"the", "of", "and", "login", "report", "modem", "backup",
                                        "session", "terminal", "printer", "logs", "drive", "files"};
    std::mt19937 rng(1989);
    std::string data;
    std::string log;
    auto dump = [&](char dir, const std::string& bytes) {
        static const char hex[] = "0123456789ABCDEF";
        for (std::size_t k = 0; k < bytes.size(); k += 16) {
            std::string line(1, dir);
            line += '\t';
            std::string field;
            for (std::size_t i = k; i < bytes.size() && i < k + 16; ++i) {
                // With a space before each group of four bytes but the first, a full line has 32
                // digits and 3 spaces, 35 of the field's 39 columns. The resize pads shorter lines
                // to the same width, so the second TAB stays in one place.
                if (i > k && (i - k) % 4 == 0)
                    field += ' ';
                field += hex[static_cast<unsigned char>(bytes[i]) >> 4];
                field += hex[bytes[i] & 15];
            }
            field.resize(39, ' ');
            log += line + field + "\t................\r\n";
        }
    };
    while (log.size() < size) {
        std::string burst;
        for (int n = 1 + rng() % 12; n > 0; --n) {
            if (rng() % 7 == 0)
                burst += "\x1b[1m";
            for (int w = 3 + rng() % 9; w > 0; --w)
                burst += std::string(words[rng() % 13]) + " ";
            // About two line ends in three are CR LF. The other needs its length spelled out, or
            // the string would stop before the NUL.
            burst += rng() % 3 ? "\r\n" : std::string("\r\0", 2);
        }
        dump('<', burst);
        dump('>', std::string(words[rng() % 13]) + std::string("\r\0", 2));
    }
    return log;
}

const std::string& Log()
{
    static const std::string log = MakeLog(32u << 20);
    return log;
}

// Reads the log anew at each call with the default flags, which keep both directions. Each caller
// gets a table of its own to change or drain.
LineTable Fields()
{
    MemorySource in(Log());
    return ReadLog(in, Flags{});
}

// The entries of a table, end to end, as one pass sees them.
std::vector<std::string> EntriesAfter(bool decode, bool filter, const Flags& f)
{
    // With neither step asked for, the entries come out as ReadLog left them. Filtering works on
    // decoded bytes, so it comes second and makes sense only with decode set.
    LineTable t = Fields();
    std::vector<std::string> out;
    t.Drain([&](const char* e, std::size_t n) {
        std::string s(e, n);
        if (decode)
            s = DecodeHexEntry(s);
        if (filter)
            s = FilterTextEntry(s, f.StripAnsi, f.CRetLFeed);
        out.push_back(s);
        return true;
    });
    return out;
}

// Times one pass over all entries per iteration, with the rate taken from the size of its input,
// not of its output.
template <class Pass>
void RunEntryPass(benchmark::State& state, const std::vector<std::string>& entries, Pass pass)
{
    std::size_t bytes = 0;
    for (const auto& e : entries)
        bytes += e.size();
    // An entry of this log has at most 32 digits, which decode to 16 bytes, so 64 bytes hold any
    // pass's result. Each entry overwrites the one before.
    std::vector<char> out(64);
    for (auto _ : state) {
        for (const auto& e : entries)
            benchmark::DoNotOptimize(pass(e.data(), e.size(), out.data()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_ReadLog(benchmark::State& state)
{
    for (auto _ : state) {
        // Reading uses a MemorySource up, so each iteration needs a new one; a second read of the
        // same source would find the log at its end.
        MemorySource in(Log());
        LineTable t = ReadLog(in, Flags{});
        benchmark::DoNotOptimize(t.size());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Log().size()));
}

void BM_DecodeHex(benchmark::State& state)
{
    // Static, because the library may call this function several times while it settles the
    // iteration count, and the entries need preparing only once.
    static const auto entries = EntriesAfter(false, false, Flags{});
    RunEntryPass(state, entries, [](const char* in, std::size_t n, char* out) { return DecodeHexEntry(in, n, out); });
}

void BM_FilterText(benchmark::State& state)
{
    // The input is the decoded bytes, which do not depend on crlf, so both arguments can share it.
    static const auto entries = EntriesAfter(true, false, Flags{});
    const int crlf = static_cast<int>(state.range(0));
    RunEntryPass(state, entries, [=](const char* in, std::size_t n, char* out) {
        return FilterTextEntry(in, n, out, 1, crlf);
    });
}

void BM_JoinParagraphs(benchmark::State& state)
{
    Flags f;
    // Filtering then turns CR into LF and drops the LFs that were there, which leaves the line
    // ends that JoinParagraphs looks for.
    f.CRetLFeed = 1;
    static const auto entries = EntriesAfter(true, true, f);
    RunEntryPass(state, entries, [](const char* in, std::size_t n, char* out) { return JoinParagraphsEntry(in, n, out); });
}

void BM_RunPasses(benchmark::State& state)
{
    Flags f;
    // Argument 1 turns both flags on together, as /p does; 0 is a run without options.
    f.FormatPara = f.CRetLFeed = static_cast<int>(state.range(0));
    std::size_t bytes = 0;
    for (auto _ : state) {
        // RunPasses changes the table, so each iteration needs a fresh one, made while the clock
        // stands still. Its size is taken before the passes, since the rate is of the bytes they
        // read.
        state.PauseTiming();
        LineTable t = Fields();
        bytes = t.bytes();
        state.ResumeTiming();
        RunPasses(t, f);
        benchmark::DoNotOptimize(t.size());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// Accepts all text and only counts it, so the time measured for the writer holds no file output.
class NullSink : public TextSink {
public:
    bool Write(const char*, std::size_t n) override
    {
        written += n;
        return true;
    }
    std::size_t written = 0;
};

void BM_WriteText(benchmark::State& state)
{
    std::size_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        LineTable t = Fields();
        RunPasses(t, Flags{});
        // Taken after the passes, unlike in BM_RunPasses: the writer reads the finished text, not
        // the digits.
        bytes = t.bytes();
        state.ResumeTiming();
        NullSink out;
        WriteText(t, out);
        benchmark::DoNotOptimize(out.written);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

}  // namespace

BENCHMARK(BM_ReadLog)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeHex)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterText)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JoinParagraphs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunPasses)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteText)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
