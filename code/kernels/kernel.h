// The inner loops of the conversion, behind one interface with one
// implementation per instruction set:
//
//   Scalar   a byte at a time: the plain statement of each rule
//   Swar     eight bytes in a 64-bit word, in portable C++
//   Sse2     sixteen bytes at a time, on every x86-64
//   Avx2     32 bytes at a time, where the processor has AVX2
//
// A kernel is a struct of static functions (with Usable(), true where the
// processor runs it, its kName, and kShortcut, true when its CommonLine
// takes lines). Each takes n bytes at in and writes its result at out,
// which lies apart from in, and returns the length of the result:
//
//   CutField(in, n, out)         the window after a field's TAB (n at most
//                                kMaxEntry characters, none of them a CR or
//                                a zero byte) without its whitespace
//   DecodeHex(in, n, out)        digits to bytes, (n + 1) / 2 of them
//   FilterText(in, n, out, StripAnsi, CRetLFeed)
//                                decoded bytes to text
//   JoinParagraphs(in, n, out)   single LFs removed, LF LF as CR LF
//   CopyCrLf(in, n, out)         the text as it goes out, each LF as CR LF
//
// and one function that takes a whole read line in one step where it can:
//
//   CommonLine(p, end, options, out)
//       p starts a read line, with the log's bytes up to end and kPast
//       readable bytes after them. When the read is one the kernel can take
//       at once, appends its text (CR LF line ends and all) at out, moves
//       out past it and returns the end of the read; otherwise returns
//       nullptr and writes nothing that counts. A kernel that has no such
//       shortcut always returns nullptr.
//
// Every function may read up to kPast bytes past the end of its input, and
// may store up to kPast bytes past the end of its result, but never before
// out: callers keep that much room after every buffer. The results are the
// same, byte for byte, from every kernel.
#pragma once

#include <array>
#include <cstddef>

#include "../rules.h"

namespace quorvane {

constexpr std::size_t kPast = 64;

// The options as the inner loops use them: the first characters whose reads
// are kept, and the filter's flags.
struct Options {
    std::array<bool, 256> keep{};
    // What a kernel's shortcut does with a read by its first byte: a zero
    // byte, a CR or a LF there is no direction marker, so such a read goes
    // step by step; any other is skipped or taken as keep says.
    enum Lead : unsigned char { kStepByStep, kSkip, kTake };
    std::array<Lead, 256> lead{};
    int StripAnsi = 1;
    int CRetLFeed = 0;
    int FormatPara = 0;
};

}  // namespace quorvane
