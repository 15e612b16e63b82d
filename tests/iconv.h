// The characters of each code page as the system's iconv has them, for the
// tests that hold the program's tables and its text to them.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "files.h"

namespace quorvane::testing_iconv {

// Each name /e knows, and what iconv calls the set.
struct SetName {
    const char* option;
    const char* iconv;
};
inline constexpr SetName kSetNames[] = {
    {"437", "CP437"},         {"850", "CP850"},       {"852", "CP852"},       {"857", "CP857"},
    {"860", "CP860"},         {"863", "CP863"},       {"865", "CP865"},       {"866", "CP866"},
    {"1250", "CP1250"},       {"1251", "CP1251"},     {"1252", "CP1252"},     {"8859-1", "ISO-8859-1"},
    {"8859-2", "ISO-8859-2"}, {"8859-5", "ISO-8859-5"}, {"8859-15", "ISO-8859-15"}, {"koi8-r", "KOI8-R"},
};

// The UTF-8 that `iconv -f set -t UTF-8` makes of each byte from 0x80 up,
// the first for 0x80: "" for a byte the set leaves undefined. Each byte is
// given on a line of its own, and -c leaves out the ones iconv cannot
// convert, so the lines stay in step.
inline std::vector<std::string> IconvUpper(const char* set)
{
    char tmpl[] = "/tmp/quorvane-iconv-XXXXXX";
    const int fd = mkstemp(tmpl);
    EXPECT_GE(fd, 0);
    const std::string path = tmpl;
    std::string bytes;
    for (int b = 0x80; b <= 0xFF; ++b)
        bytes += std::string(1, static_cast<char>(b)) + "\n";
    testing_files::WriteFile(path, bytes);
    std::string out;
    if (FILE* p = popen(("iconv -c -f " + std::string(set) + " -t UTF-8 '" + path + "'").c_str(), "r")) {
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
            out.append(buf, n);
        pclose(p);
    }
    std::remove(path.c_str());
    std::vector<std::string> chars;
    for (std::size_t at = 0, lf; (lf = out.find('\n', at)) != std::string::npos; at = lf + 1)
        chars.push_back(out.substr(at, lf - at));
    EXPECT_EQ(chars.size(), 128u) << "iconv -f " << set << " gave no line for each byte: is iconv installed?";
    chars.resize(128);
    return chars;
}

// True for the UTF-8 of a C1 control, U+0080 to U+009F, which the text
// holds no more than the other controls.
inline bool IsC1Control(const std::string& utf8)
{
    return utf8.size() == 2 && static_cast<unsigned char>(utf8[0]) == 0xC2 && static_cast<unsigned char>(utf8[1]) < 0xA0;
}

// What the text should make of each byte from 0x80 up under /e: iconv's
// character, or nothing for a byte without one and for a C1 control.
inline std::vector<std::string> ExpectedUpper(const char* set)
{
    std::vector<std::string> chars = IconvUpper(set);
    for (std::string& c : chars)
        if (IsC1Control(c))
            c.clear();
    return chars;
}

}  // namespace quorvane::testing_iconv
