// The naive way to write the converter, kept as the baseline the benchmark
// measures quorvane against: a 256-byte fgets per read, one malloc per kept
// line, the whole log in memory before anything is written, a
// byte-at-a-time fputc. It takes the format's rules from rules.h, and
// converts logs without zero bytes or Ctrl-Z to the same bytes as quorvane.
//
//     baseline_converter <infile> <outfile> [/a] [/i] [/o] [/c] [/p]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "rules.h"

using namespace quorvane;

namespace {

struct Entry {
    char* s;
    std::size_t n;
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return 1;
    int strip = 1, keepIn = 1, keepOut = 1, crlf = 0, para = 0;
    for (int k = 3; k < argc; ++k) {
        switch (quorvane::toupper(argv[k][1])) {
        case 'A': strip = 0; break;
        case 'I': keepIn = 0; break;
        case 'O': keepOut = 0; break;
        case 'C': crlf = 1; break;
        case 'P': para = crlf = 1; break;
        default: return 1;
        }
    }
    std::FILE* in = std::fopen(argv[1], "rb");
    std::FILE* out = std::fopen(argv[2], "wb");
    if (!in || !out)
        return 2;

    std::vector<Entry> table;
    char raw[kRead + 1], line[kRead + 1];
    while (std::fgets(raw, sizeof raw, in)) {
        std::size_t n = 0;
        for (char* p = raw; *p; ++p)
            if (*p != CR)
                line[n++] = *p;
        line[n] = 0;
        if ((!keepOut && line[0] != '<') || (!keepIn && line[0] != '>'))
            continue;
        char* tab = std::strchr(line, TAB);
        if (!tab)
            continue;
        Entry e{static_cast<char*>(std::malloc(kWindow)), 0};
        for (std::size_t k = 0; k < kWindow && tab[k]; ++k)
            if (!IsSpace(static_cast<unsigned char>(tab[k])))
                e.s[e.n++] = tab[k];
        table.push_back(e);
    }
    std::fclose(in);

    for (Entry& e : table) {
        std::size_t w = 0;
        for (std::size_t j = 0; j < e.n; j += 2)
            e.s[w++] = static_cast<char>(hc(e.s[j]) * 16 + (j + 1 < e.n ? hc(e.s[j + 1]) : 10));
        e.n = w;
        w = 0;
        for (std::size_t c = 0; c < e.n; ++c) {
            const unsigned char b = static_cast<unsigned char>(e.s[c]);
            if (strip && b == ESC)
                c += kEscapeLength - 1;
            else if (b == FF || IsPrintable(b))
                e.s[w++] = static_cast<char>(b);
            else if (b == CR)
                e.s[w++] = crlf ? LF : CR;
            else if (b == LF && !crlf)
                e.s[w++] = LF;
        }
        e.n = w;
        if (para) {
            w = 0;
            for (std::size_t c = 0; c < e.n; ++c) {
                if (e.s[c] != LF) {
                    e.s[w++] = e.s[c];
                } else if (c + 1 < e.n && e.s[c + 1] == LF) {
                    e.s[w++] = CR;
                    e.s[w++] = LF;
                    ++c;
                }
            }
            e.n = w;
        }
    }
    for (Entry& e : table) {
        for (std::size_t c = 0; c < e.n; ++c) {
            if (e.s[c] == LF)
                std::fputc(CR, out);
            std::fputc(e.s[c], out);
        }
        std::free(e.s);
    }
    return std::fclose(out) == 0 ? 0 : 255;
}
