// Every kernel the build has, as a list of GoogleTest types named after the
// kernels, and the calls that hold a kernel to its contract.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "kernels/all.h"

namespace quorvane::testing_kernels {

template <class List>
struct ToTypes;
template <class... K>
struct ToTypes<KernelList<K...>> {
    using type = ::testing::Types<K...>;
};
using Kernels = ToTypes<AllKernels>::type;
using FastKernelTypes = ToTypes<FastKernels>::type;

// A test for one kernel, skipped where the processor cannot run it.
template <class K>
class OnKernel : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!K::Usable())
            GTEST_SKIP() << K::kName << " needs instructions this processor does not have";
    }
};

struct KernelName {
    template <class K>
    static std::string GetName(int) { return K::kName; }
};

// The bytes past the end of a kernel's input: ones that would change its
// result if it took them for input (digits, escapes, line ends).
inline std::vector<char> WithJunkAfter(const std::string& in)
{
    static const char junk[] = "\n\x1b" "0A\r\n1b\f";
    std::vector<char> buf(in.begin(), in.end());
    for (std::size_t i = 0; i < kPast; ++i)
        buf.push_back(junk[i % (sizeof junk - 1)]);
    return buf;
}

// Runs fn(in, n, out) as the kernels' contract allows: the input in a heap
// block that ends kPast bytes after it, the output in one that ends kPast
// bytes after the longest result, so that an address checker sees any read
// or store beyond.
template <class Fn>
std::string Call(const std::string& in, std::size_t longest, Fn fn)
{
    std::vector<char> src = WithJunkAfter(in);
    std::vector<char> dst(longest + kPast, '\x55');
    const std::size_t n = fn(src.data(), in.size(), dst.data());
    EXPECT_LE(n, longest);
    return std::string(dst.data(), std::min(n, longest));
}

template <class K>
std::string CutField(const std::string& in)
{
    EXPECT_LE(in.size(), kMaxEntry) << "longer than any entry";
    return Call(in, kMaxEntry, [](const char* p, std::size_t n, char* out) { return K::CutField(p, n, out); });
}

template <class K>
std::string DecodeHex(const std::string& in)
{
    EXPECT_LE(in.size(), kMaxEntry) << "longer than any entry";
    return Call(in, kMaxBytes, [](const char* p, std::size_t n, char* out) { return K::DecodeHex(p, n, out); });
}

template <class K>
std::string FilterText(const std::string& in, int StripAnsi, int CRetLFeed)
{
    EXPECT_LE(in.size(), kMaxBytes) << "longer than any entry";
    return Call(in, kMaxBytes,
                [=](const char* p, std::size_t n, char* out) { return K::FilterText(p, n, out, StripAnsi, CRetLFeed); });
}

template <class K>
std::string JoinParagraphs(const std::string& in)
{
    EXPECT_LE(in.size(), kMaxBytes) << "longer than any entry";
    return Call(in, kMaxBytes, [](const char* p, std::size_t n, char* out) { return K::JoinParagraphs(p, n, out); });
}

template <class K>
std::string CopyCrLf(const std::string& in)
{
    EXPECT_LE(in.size(), kMaxBytes) << "longer than any entry";
    return Call(in, 2 * kMaxBytes, [](const char* p, std::size_t n, char* out) { return K::CopyCrLf(p, n, out); });
}

}  // namespace quorvane::testing_kernels
