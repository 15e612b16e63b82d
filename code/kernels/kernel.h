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
//   FilterChars(in, n, out, StripAnsi, CRetLFeed, upper)
//                                the same under /e: the bytes from 0x80 up
//                                that upper has as characters kept too
//   JoinParagraphs(in, n, out)   single LFs removed, LF LF as CR LF
//   CopyCrLf(in, n, out)         the text as it goes out, each LF as CR LF
//   CopyUtf8(in, n, out, upper)  the same under /e, each byte from 0x80 up
//                                as its character in UTF-8: up to 3 n bytes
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
//   PastTablessReads(p, end)
//       p starts a read, with the log's bytes up to end and kPast readable
//       bytes after them. Returns p moved on by every whole read of kRead
//       characters from p on that ends by end with no TAB, LF or CR among
//       its bytes: reads that the select stage passes over, as they have no
//       TAB, so that a line many reads long is looked through once.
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

// A character in UTF-8: its bytes, and how many they are (0 for none). The
// four bytes are stored at once, the last one standing for nothing.
struct Utf8Char {
    char bytes[3];
    unsigned char n;
};

// What the text makes of the bytes from 0x80 up. Without /e there are no
// characters among them, and the filter drops them all. Under /e the filter
// keeps each byte that the host's set has as a character, and it goes out
// as that character in UTF-8. Under /eutf8 the text is UTF-8: every byte is
// kept, a valid UTF-8 character goes out as it is, and any other byte as
// its character in chars (code page 437's).
struct UpperHalf {
    bool utf8 = false;
    bool every = false;  // every byte from 0x80 up is a character (code page 437, 850, utf8...)
    std::array<Utf8Char, 128> chars{};  // of byte 0x80 + i
    const Utf8Char& Of(unsigned char b) const { return chars[b - 0x80u]; }
    // Each byte as it goes out in a code page: ASCII as it is, LF as CR LF,
    // one from 0x80 up as chars says.
    std::array<Utf8Char, 256> out{};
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
    bool Chars = false;  // /e: the text has characters from 0x80 up, as upper says
    UpperHalf upper;
};

}  // namespace quorvane
