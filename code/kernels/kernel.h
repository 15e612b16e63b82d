// The inner loops of the conversion, behind one interface with one
// implementation per instruction set (list.h names them all):
//
//   Scalar   a byte at a time: the plain statement of each rule
//   Swar     eight bytes in a 64-bit word, in portable C++
//   Sse2     sixteen bytes at a time, on every x86-64
//   Avx2     32 bytes at a time, where the processor has AVX2
//
// A kernel is a struct of static functions in a namespace of its own, with
// kName; kBuilt, false for the stand-in a header leaves where the compiler
// cannot build the kernel; Usable(), true where this processor runs it;
// and kShortcut, true when the program takes common lines through its
// CommonLines. Each step takes n bytes at in and writes its result at out,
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
// the cut of a read out of the log:
//
//   CutRead(p, end, eof, held, read)
//       the read that starts at p, with the log's bytes up to end and kPast
//       readable bytes after them: it ends just after its first LF, or
//       after kRead characters, whichever comes first, CRs not counted, and
//       its text ends at its first zero byte. Fills read with its text
//       (without its CRs, gathered into held, of kRead + kPast bytes, where
//       it has any) and where the next read starts. At the end of the log
//       (eof) a last read without its LF is complete too; before it, a read
//       that the bytes up to end do not complete gives false.
//
// and the shortcut, which takes a common log line (common_line.h) from the
// log to the text in one step:
//
//   CommonLine(p, end, tables, out)
//       p starts a read, with the log's bytes up to end and kPast readable
//       bytes after them. When the read is a common line, appends its text
//       (CR LF line ends and all) at out, moves out past it and returns the
//       end of the read; otherwise returns nullptr and writes nothing that
//       counts. Every kernel states which lines it takes and what it
//       writes for them as Scalar::CommonLine does.
//   CommonLines(p, end, tables, out)
//       CommonLine over the reads one after the other, for as long as they
//       are common; returns where the first read it did not take starts.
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

// One read of the log: its text, and where the next read starts.
struct Read {
    const char* text;
    std::size_t n;
    const char* next;
};

// The option flags as the inner loops use them: which reads are kept, by
// their first character, and the filter's flags.
struct FlagTables {
    std::array<bool, 256> keep{};
    // What the shortcut does with a read by its first character: a zero
    // byte, a CR or a LF there is no direction marker, so such a read goes
    // step by step; any other is skipped or taken as keep says.
    enum Lead : unsigned char { kStepByStep, kSkip, kTake };
    std::array<Lead, 256> lead{};
    int StripAnsi = 1;
    int CRetLFeed = 0;
    int FormatPara = 0;
};

}  // namespace quorvane
