// libFuzzer target for the screen mode: any host bytes and keys, in reads
// of any size, on a screen of a given or negotiated size, in any character
// set. The first byte chooses the size, the second the set as /e would
// (none, a code page or utf8), the rest are reads: a byte whose top bit
// says '>' or not and whose other bits give the length, then that many
// bytes. Besides
// not crashing, the text must be UTF-8 in lines that each end in CR LF, a
// FF only ever alone on its line, and the same bytes in reads of other
// sizes must give the same text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "charset.h"
#include "in_memory.h"
#include "screen.h"

using namespace quorvane;

namespace {

struct Chunk {
    bool keys;
    std::string bytes;
};

void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "property broken: %s\n", what);
        std::abort();
    }
}

std::string Text(const std::vector<Chunk>& reads, ScreenSize size, HostChars::Page page)
{
    StringSink out;
    Memory memory(out);
    ScreenRecord record(out, memory);
    ScreenText screen(size, page, record, memory);
    for (const Chunk& r : reads) {
        if (r.keys)
            screen.Keys(r.bytes.data(), r.bytes.size());
        else
            screen.Host(r.bytes.data(), r.bytes.size());
    }
    screen.Finish();
    record.Flush();
    return out.text;
}

// True when s is UTF-8 as the standard has it: no overlong form, no
// surrogate, nothing past U+10FFFF.
bool IsUtf8(const std::string& s)
{
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        const int n = c < 0x80 ? 1 : c >= 0xC2 && c < 0xE0 ? 2 : c >= 0xE0 && c < 0xF0 ? 3 : c >= 0xF0 && c < 0xF5 ? 4 : 0;
        if (!n || i + static_cast<std::size_t>(n) > s.size())
            return false;
        std::uint32_t cp = n == 1 ? c : c & (0x7F >> n);
        for (int k = 1; k < n; ++k) {
            const auto d = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
            if ((d & 0xC0) != 0x80)
                return false;
            cp = cp << 6 | (d & 0x3F);
        }
        const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < least[n] || (cp >= 0xD800 && cp < 0xE000) || cp > 0x10FFFF)
            return false;
        i += static_cast<std::size_t>(n);
    }
    return true;
}

void CheckText(const std::string& text)
{
    Check(IsUtf8(text), "the text is UTF-8");
    for (std::size_t p = 0; p < text.size();) {
        const std::size_t e = text.find("\r\n", p);
        Check(e != std::string::npos, "every line ends in CR LF");
        const std::string line = text.substr(p, e - p);
        Check(line.find_first_of("\r\n") == std::string::npos, "no CR or LF inside a line");
        Check(line.find('\f') == std::string::npos || line == "\f", "a FF stands alone on its line");
        p = e + 2;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    ScreenSize screen;
    if (data[0] & 1)
        screen = {2 + data[0] % 37, 2 + data[0] / 8 % 13};
    const int charset = data[1] % (kUtf8 + 1);
    const HostChars::Page page = IsCodePage(charset) ? UpperCodePoints(charset) : nullptr;
    std::vector<Chunk> reads;
    for (std::size_t p = 2; p < size;) {
        const std::size_t n = std::min<std::size_t>(data[p] & 0x7F, size - p - 1);
        reads.push_back({(data[p] & 0x80) != 0, std::string(reinterpret_cast<const char*>(data + p + 1), n)});
        p += 1 + n;
    }
    const std::string text = Text(reads, screen, page);
    CheckText(text);

    // The same bytes, each run of one direction joined and cut into reads
    // of 1 and 5 bytes by turns.
    std::vector<Chunk> recut;
    for (std::size_t i = 0; i < reads.size();) {
        std::string run;
        const bool keys = reads[i].keys;
        for (; i < reads.size() && reads[i].keys == keys; ++i)
            run += reads[i].bytes;
        for (std::size_t p = 0, k = 0; p < run.size(); ++k) {
            const std::size_t n = k % 2 ? 5 : 1;
            recut.push_back({keys, run.substr(p, n)});
            p += n;
        }
    }
    Check(Text(recut, screen, page) == text, "reads of other sizes give the same text");
    return 0;
}
