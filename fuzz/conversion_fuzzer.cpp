// libFuzzer target: the whole conversion, on any log with any options, with
// every kernel, in blocks of any size and on threads. The first byte
// chooses the options, the second the size of the blocks, the third the
// character set of /e (or none), the rest is the log. Besides not
// crashing, every conversion must give the scalar kernel's text in one
// block, and keep the properties checked below.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "charset.h"
#include "in_memory.h"
#include "kernels/list.h"
#include "rules.h"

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
        const unsigned char b = static_cast<unsigned char>(text[i]);
        if (b >= 0x80 && f.Charset) {
            // Under /e, characters in UTF-8, none of them a control.
            const std::size_t len = Utf8Length(text.data() + i, text.size() - i);
            Check(len > 0, "under /e the text is UTF-8");
            Check(!IsUtf8Control(text.data() + i, len), "under /e no C1 control");
            i += len - 1;
            continue;
        }
        Check(b == CR || b == LF || b == FF || IsPrintable(b), "only text bytes");
        if (b == LF)
            Check(i > 0 && text[i - 1] == CR, "every LF follows a CR");
        if (b != CR)
            continue;
        if (f.FormatPara) {
            // A CR is either the first of CR CR LF or the second.
            const bool first = i + 2 < text.size() && text[i + 1] == CR && text[i + 2] == LF;
            const bool second = i >= 1 && i + 1 < text.size() && text[i - 1] == CR && text[i + 1] == LF;
            Check(first || second, "under P every CR stands in CR CR LF");
        } else if (f.CRetLFeed) {
            Check(i + 1 < text.size() && text[i + 1] == LF, "under C every CR is followed by LF");
        }
    }
}

template <class... K>
void EveryKernel(KernelList<K...>, std::string_view log, const Flags& f, std::size_t block, const std::string& want)
{
    const std::size_t whole = log.size() + 1;
    const bool same[] = {(Convert(EngineOf<K>(), log, f, whole) == want &&
                          Convert(EngineOf<K>(), log, f, block, block / 2 + 1) == want)...};
    for (std::size_t k = 0; k < sizeof same; ++k)
        Check(same[k], "every kernel, in blocks of any size, gives the scalar kernel's text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 3)
        return 0;
    Flags f;
    f.StripAnsi = !(data[0] & 1);
    f.KeepInput = !(data[0] & 2);
    f.KeepOutput = !(data[0] & 4);
    f.CRetLFeed = (data[0] & 8) != 0;
    if (data[0] & 16)
        f.FormatPara = f.CRetLFeed = 1;
    const std::size_t block = 1 + data[1] * 3;
    f.Charset = data[2] % (kUtf8 + 1);
    const std::string_view log(reinterpret_cast<const char*>(data + 3), size - 3);

    const std::size_t whole = log.size() + 1;  // the whole log in one block
    const std::string text = Convert(EngineOf<scalar::Scalar>(), log, f, whole);
    CheckText(text, f);
    EveryKernel(AllKernels{}, log, f, block, text);

    // On threads, a region of the log a thread, the text is the one thread's.
    Check(Convert(ChosenEngine(), log, f, block, ~std::size_t(0), 3) == text, "the text on threads is the same");

    // No step looks from one log line into the next: a log split after a
    // LF (one that comes before the first Ctrl-Z) converts to the same text
    // in two halves.
    const std::size_t stop = std::min(log.find(CtrlZ), log.size());
    const std::size_t lf = log.rfind(LF, std::min(stop, log.size() / 2));
    if (lf != std::string_view::npos && lf < stop)
        Check(Convert(log.substr(0, lf + 1), f, whole) + Convert(log.substr(lf + 1), f, whole) == text,
              "a log split after a LF converts the same");

    // CRs in the log are no characters of its reads wherever they stand: a
    // CR after every few bytes, so many that the reads of a long line are
    // cut one by one, leaves the text as it is.
    const std::size_t every = 1 + data[1] % 200;
    std::string crs;
    for (std::size_t i = 0; i < log.size(); ++i) {
        crs += log[i];
        if (i % every == every - 1)
            crs += CR;
    }
    Check(Convert(crs, f, crs.size() + 1) == text, "a CR anywhere in the log changes nothing");

    // The character set changes nothing but the bytes from 0x80 up: without
    // /e the text is the same, with every one of them left out. Not so
    // under /p, where a character between two line ends keeps them single.
    if (f.Charset && !f.FormatPara) {
        Flags none = f;
        none.Charset = kNoCharset;
        std::string ascii;
        for (char c : text)
            if (static_cast<unsigned char>(c) < 0x80)
                ascii += c;
        Check(Convert(log, none, whole) == ascii, "without /e the same text but for its characters from 0x80 up");
    }

    // Escape removal only ever takes bytes away; under /eutf8 it may join
    // the bytes of a character, which are then one character, not two.
    if (!f.FormatPara && f.StripAnsi && f.Charset != kUtf8) {
        Flags keep = f;
        keep.StripAnsi = 0;
        Check(IsSubsequence(text, Convert(log, keep, whole)), "removal only takes bytes away");
    }
    return 0;
}
