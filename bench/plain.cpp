// The plain way to write the converter, kept as the baseline the benchmark
// measures quorvane against: a 256-byte fgets per read, one malloc per kept
// line, a byte-at-a-time fputc. It converts logs without zero bytes or
// Ctrl-Z to the same bytes as quorvane.
//
//     plain <infile> <outfile> [/a] [/i] [/o] [/c] [/p]
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Entry {
    // One malloc of 40 bytes, which the steps below rewrite in place as none of them makes an
    // entry longer. The writing loop frees it.
    char* s;
    std::size_t n;
};

int Digit(int c)
{
    c = std::toupper(c);
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // A character that is no hex digit counts as 10, the same as 'A'.
    return 10;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return 1;
    int strip = 1, keepIn = 1, keepOut = 1, crlf = 0, para = 0;
    for (int k = 3; k < argc; ++k) {
        switch (std::toupper(argv[k][1])) {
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
    char raw[256], line[256];
    // fgets stops after an LF or 255 bytes. A line of 300 bytes comes as 255 and 45, and the
    // second part is judged by its own first byte and TAB.
    while (std::fgets(raw, sizeof raw, in)) {
        std::size_t n = 0;
        for (char* p = raw; *p; ++p)
            if (*p != '\r')
                line[n++] = *p;
        line[n] = 0;
        // /o lets only '<' lines through and /i only '>' lines; with both, no line passes.
        if ((!keepOut && line[0] != '<') || (!keepIn && line[0] != '>'))
            continue;
        char* tab = std::strchr(line, '\t');
        if (!tab)
            continue;
        Entry e{static_cast<char*>(std::malloc(40)), 0};
        // The 40 characters start at the TAB itself, which is dropped as white space, so 39
        // columns after it count. Stopping at the zero byte also matters to strchr, which would
        // find a zero in any string.
        for (int k = 0; k < 40 && tab[k]; ++k)
            if (!std::strchr(" \t\n\v\f\r", tab[k]))
                e.s[e.n++] = tab[k];
        table.push_back(e);
    }
    std::fclose(in);

    for (Entry& e : table) {
        std::size_t w = 0;
        for (std::size_t j = 0; j < e.n; j += 2)
            e.s[w++] = static_cast<char>(Digit(e.s[j]) * 16 + (j + 1 < e.n ? Digit(e.s[j + 1]) : 10));
        e.n = w;
        w = 0;
        for (std::size_t c = 0; c < e.n; ++c) {
            unsigned char b = static_cast<unsigned char>(e.s[c]);
            if (strip && b == 0x1b) {
                // With the loop's own step this passes over four bytes, such as ESC [ 1 m.
                c += 3;
                continue;
            }
            if (b == '\f' || (b >= 0x20 && b < 0x7f))
                e.s[w++] = static_cast<char>(b);
            else if (b == '\r')
                e.s[w++] = crlf ? '\n' : '\r';
            else if (b == '\n' && !crlf)
                e.s[w++] = '\n';
        }
        e.n = w;
        if (para) {
            w = 0;
            for (std::size_t c = 0; c < e.n; ++c) {
                if (e.s[c] != '\n') {
                    e.s[w++] = e.s[c];
                } else if (c + 1 < e.n && e.s[c + 1] == '\n') {
                    // A pair of LFs becomes CR LF and a lone LF is dropped: a LF b LF LF c becomes
                    // a b CR LF c.
                    e.s[w++] = '\r';
                    e.s[w++] = '\n';
                    ++c;
                }
            }
            e.n = w;
        }
    }
    for (Entry& e : table) {
        for (std::size_t c = 0; c < e.n; ++c) {
            if (e.s[c] == '\n')
                std::fputc('\r', out);
            std::fputc(e.s[c], out);
        }
        std::free(e.s);
    }
    // Buffered text may reach the file only here, so a failed close is reported as a failed write.
    return std::fclose(out) == 0 ? 0 : 255;
}
