// Google Benchmark targets: each kernel's inner loops over the entries of a
// realistic log, and the whole conversion in memory with each kernel, in
// MB/s of the bytes each one reads.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "in_memory.h"
#include "kernels/list.h"

using namespace quorvane;

namespace {

// A log like bench/genlog.py writes: host text with escape sequences, CR LF
// and CR NUL, short keyboard lines, 16 data bytes to a log line.
std::string MakeLog(std::size_t size)
{
    static const char* const words[] = {"the", "of", "and", "login", "report", "modem", "backup",
                                        "session", "terminal", "printer", "logs", "drive", "files"};
    // The fixed seed and the bare remainders of rng() give the same log on each run, so rates from
    // different runs are of the same bytes.
    std::mt19937 rng(1989);
    std::string log;
    auto dump = [&](char dir, const std::string& bytes) {
        static const char hex[] = "0123456789ABCDEF";
        for (std::size_t k = 0; k < bytes.size(); k += 16) {
            std::string field;
            for (std::size_t i = k; i < bytes.size() && i < k + 16; ++i) {
                // Four bytes make a group: 16 bytes take 32 digits and 3 spaces, 35 characters,
                // and the resize below pads the rest of the field.
                if (i > k && (i - k) % 4 == 0)
                    field += ' ';
                field += hex[static_cast<unsigned char>(bytes[i]) >> 4];
                field += hex[bytes[i] & 15];
            }
            field.resize(kMaxEntry, ' ');
            log += std::string(1, dir) + "\t" + field + "\t................\r\n";
        }
    };
    // The size is looked at between bursts only, so the log ends somewhat past size but always
    // with a complete line.
    while (log.size() < size) {
        std::string burst;
        for (int n = 1 + rng() % 12; n > 0; --n) {
            if (rng() % 7 == 0)
                burst += "\x1b[1m";
            for (int w = 3 + rng() % 9; w > 0; --w)
                burst += std::string(words[rng() % 13]) + " ";
            // The length 2 is needed: built from the literal alone, the string would end at its
            // zero byte and CR NUL would lose its NUL.
            burst += rng() % 3 ? "\r\n" : std::string("\r\0", 2);
        }
        dump('<', burst);
        dump('>', std::string(words[rng() % 13]) + std::string("\r\0", 2));
    }
    return log;
}

const std::string& Log()
{
    // Built at the first call and then kept, so that each benchmark reads the same 32 MiB and
    // references to the log stay valid.
    static const std::string log = MakeLog(32u << 20);
    return log;
}

// The log's fields, each as the entry steps see it after the steps before:
// the window after the TAB, the digits, the decoded bytes, the filtered text.
struct Stages {
    std::vector<std::string> windows, digits, bytes, text;
};
// Takes each line of the log through the scalar kernel's steps in order and keeps what went into
// the next one. Each kernel is then timed on the same input, whichever one is being measured.
const Stages& Entries()
{
    static const Stages s = [] {
        Stages st;
        std::size_t p = 0;
        const std::string& log = Log();
        while (p < log.size()) {
            // MakeLog ends each line with LF, so find succeeds here; without that, npos + 1 would
            // be 0 and the loop would not move on.
            const std::size_t e = log.find('\n', p) + 1;
            const std::string line = log.substr(p, e - p);
            p = e;
            char buf[kMaxEntry + kPast], out[kMaxBytes + kPast];
            // Position 2 is just after the marker and the TAB, and MakeLog made the field exactly
            // kMaxEntry long.
            st.windows.push_back(line.substr(2, kMaxEntry));
            const std::string& window = st.windows.back();
            st.digits.emplace_back(buf, scalar::Scalar::CutField(window.data(), window.size(), buf));
            const std::string& d = st.digits.back();
            st.bytes.emplace_back(out, scalar::Scalar::DecodeHex(d.data(), d.size(), out));
            const std::string& b = st.bytes.back();
            // The last two arguments strip escape sequences and turn CR into LF, because joining
            // paragraphs works on the LFs that come of this.
            st.text.emplace_back(out, scalar::Scalar::FilterText(b.data(), b.size(), out, 1, 1));
        }
        return st;
    }();
    return s;
}

// Runs one step over all entries per iteration. The rate counts the entries' own sizes, without
// the padding added for the kernels.
template <class Step>
void Over(benchmark::State& state, const std::vector<std::string>& entries, Step step)
{
    std::size_t bytes = 0;
    for (const auto& e : entries)
        bytes += e.size();
    std::vector<std::string> padded;
    // The kPast zero bytes let a step load beyond the entry's end and stay within the string; it
    // is still told the entry's true size.
    for (const auto& e : entries)
        padded.push_back(e + std::string(kPast, '\0'));
    // Twice kMaxBytes leaves room for a step that writes two bytes for one, such as CR LF for LF.
    std::vector<char> out(2 * kMaxBytes + kPast);
    for (auto _ : state) {
        // Each entry overwrites the same output. DoNotOptimize keeps the returned value alive and
        // ClobberMemory the stores, which the compiler could otherwise drop as unused.
        for (std::size_t i = 0; i < padded.size(); ++i)
            benchmark::DoNotOptimize(step(padded[i].data(), entries[i].size(), out.data()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

template <class K>
void BM_CutField(benchmark::State& state)
{
    Over(state, Entries().windows, [](const char* in, std::size_t n, char* out) { return K::CutField(in, n, out); });
}

template <class K>
void BM_DecodeHex(benchmark::State& state)
{
    Over(state, Entries().digits, [](const char* in, std::size_t n, char* out) { return K::DecodeHex(in, n, out); });
}

template <class K>
void BM_FilterText(benchmark::State& state)
{
    Over(state, Entries().bytes, [](const char* in, std::size_t n, char* out) { return K::FilterText(in, n, out, 1, 0); });
}

template <class K>
void BM_JoinParagraphs(benchmark::State& state)
{
    Over(state, Entries().text, [](const char* in, std::size_t n, char* out) { return K::JoinParagraphs(in, n, out); });
}

// Takes the decoded bytes rather than the filtered text, so the input still holds the log's CR LF
// pairs.
template <class K>
void BM_CopyCrLf(benchmark::State& state)
{
    Over(state, Entries().bytes, [](const char* in, std::size_t n, char* out) { return K::CopyCrLf(in, n, out); });
}

// The whole conversion, options by the argument: 0 none, 1 /c, 2 /p.
template <class K>
void BM_Convert(benchmark::State& state)
{
    Flags f;
    // Argument 2 sets both flags, as /p does: paragraphs are joined at the LFs that /c makes of
    // CRs.
    f.CRetLFeed = state.range(0) >= 1;
    f.FormatPara = state.range(0) == 2;
    for (auto _ : state)
        benchmark::DoNotOptimize(Convert(EngineOf<K>(), Log(), f));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Log().size()));
}

template <class... K>
void RegisterAll(KernelList<K...>)
{
    // A kernel object is passed only to carry its type, which decltype gets back, so a kernel must
    // be default constructible. The fold below calls this in the list's order.
    const auto each = [](auto kernel) {
        using Kn = decltype(kernel);
        const std::string name = Kn::kName;
        benchmark::RegisterBenchmark(("CutField/" + name).c_str(), BM_CutField<Kn>);
        benchmark::RegisterBenchmark(("DecodeHex/" + name).c_str(), BM_DecodeHex<Kn>);
        benchmark::RegisterBenchmark(("FilterText/" + name).c_str(), BM_FilterText<Kn>);
        benchmark::RegisterBenchmark(("JoinParagraphs/" + name).c_str(), BM_JoinParagraphs<Kn>);
        benchmark::RegisterBenchmark(("CopyCrLf/" + name).c_str(), BM_CopyCrLf<Kn>);
        benchmark::RegisterBenchmark(("Convert/" + name).c_str(), BM_Convert<Kn>)
            ->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
    };
    (each(K{}), ...);
}

}  // namespace

int main(int argc, char** argv)
{
    // These benchmarks have no BENCHMARK macro, so they must be registered before
    // RunSpecifiedBenchmarks, which runs what is registered by then.
    RegisterAll(AllKernels{});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
