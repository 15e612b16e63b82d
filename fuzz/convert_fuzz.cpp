// libFuzzer target: the whole conversion, on any log with any options.
// The first byte chooses the options, the rest is the log. Besides not
// crashing, every conversion must keep the properties checked below.
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <string_view>

#include "../tests/plain_model.h"
#include "quorvane.h"

using namespace quorvane;

namespace {

void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "property broken: %s\n", what);
        std::abort();
    }
}

// True when every byte of small appears in big, in order.
bool IsSubsequence(std::string_view small, std::string_view big)
{
    std::size_t k = 0;
    for (char c : big)
        if (k < small.size() && small[k] == c)
            ++k;
    return k == small.size();
}

void CheckText(std::string_view text, const Flags& f)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        Check(b == '\r' || b == '\n' || b == '\f' || (b >= 0x20 && b <= 0x7e), "only text bytes");
        if (b == '\n')
            Check(i > 0 && text[i - 1] == '\r', "every LF follows a CR");
        if (b != '\r')
            continue;
        if (f.FormatPara) {
            // A CR is either the first of CR CR LF or the second.
            bool first = i + 2 < text.size() && text[i + 1] == '\r' && text[i + 2] == '\n';
            bool second = i >= 1 && i + 1 < text.size() && text[i - 1] == '\r' && text[i + 1] == '\n';
            Check(first || second, "under P every CR stands in CR CR LF");
        } else if (f.CRetLFeed) {
            Check(i + 1 < text.size() && text[i + 1] == '\n', "under C every CR is followed by LF");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    Flags f;
    f.StripAnsi = !(data[0] & 1);
    f.KeepInput = !(data[0] & 2);
    f.KeepOutput = !(data[0] & 4);
    f.CRetLFeed = (data[0] & 8) != 0;
    if (data[0] & 16)
        f.FormatPara = f.CRetLFeed = 1;
    std::string_view log(reinterpret_cast<const char*>(data + 1), size - 1);

    const std::string text = Convert(log, f);
    CheckText(text, f);
    Check(text == model::PlainConvert(log, f), "the text is what the plain reading of the rules gives");

    // No pass looks from one log line into the next: a log split after a LF
    // (one that comes before the first Ctrl-Z) converts to the same text in
    // two halves.
    std::size_t stop = std::min(log.find('\x1a'), log.size());
    std::size_t lf = log.rfind('\n', std::min(stop, log.size() / 2));
    if (lf != std::string_view::npos && lf < stop)
        Check(Convert(log.substr(0, lf + 1), f) + Convert(log.substr(lf + 1), f) == text,
              "a log split after a LF converts the same");

    // Escape removal only ever takes bytes away.
    if (!f.FormatPara && f.StripAnsi) {
        Flags keep = f;
        keep.StripAnsi = 0;
        Check(IsSubsequence(text, Convert(log, keep)), "removal only takes bytes away");
    }
    return 0;
}
