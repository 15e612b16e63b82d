// The conversion of a log held in memory, through streams in memory: for
// the tests, the fuzzer and the benchmarks.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "convert.h"
#include "engine.h"

namespace quorvane {

// A log held in memory, given out in pieces of at most piece bytes, as a
// pipe may give them.
class MemorySource : public LogSource {
public:
    explicit MemorySource(std::string_view log, std::size_t piece = ~std::size_t(0))
        : whole(log), rest(log), most(piece) {}
    long Read(char* buf, std::size_t cap) override;
    bool Size(std::uint64_t& size) override;
    long ReadAt(char* buf, std::size_t cap, std::uint64_t at) override;
    void SkipTo(std::uint64_t at) override;

private:
    const std::string_view whole;
    std::string_view rest;
    std::size_t most;
};

class StringSink : public TextSink {
public:
    bool Write(const char* p, std::size_t n) override;
    void Discard() override { text.clear(); }
    std::string text;
};

// The text of the log with the engine e, in blocks of block bytes, the log
// read in pieces of at most piece bytes, on threads threads (0: as many as
// the run would choose).
std::string Convert(const Engine& e, std::string_view log, const Flags& flags, std::size_t block = kBlock,
                    std::size_t piece = ~std::size_t(0), unsigned threads = 1);

// The same with the engine a run uses.
std::string Convert(std::string_view log, const Flags& flags, std::size_t block = kBlock);

}  // namespace quorvane
