// A read's direction and its field: the reads of the chosen directions are
// kept, and from each kept read its field is cut out, without whitespace.
#pragma once

#include <cstddef>
#include <cstring>

#include "convert.h"
#include "kernels/kernel.h"
#include "rules.h"

namespace quorvane {

// The option flags as the inner loops use them. A read is kept when its
// first character passes both direction tests: a '<' when lines typed at
// the keyboard are skipped, a '>' when incoming lines are.
FlagTables TablesOf(const Flags& flags);

enum class Selected { kField, kSkipped, kNoTab };

// The read's text is n characters at text, with kPast readable bytes after
// them; its first character is its direction marker. The field of a kept
// read is its first TAB and the kMaxEntry characters after it; a read
// without a TAB has none. Cuts the field's characters without whitespace
// to digits, which has room for kMaxEntry + kPast, and gives their number
// in nd.
template <class K>
Selected SelectField(const char* text, std::size_t n, const FlagTables& t, char* digits, std::size_t& nd)
{
    if (!t.keep[n ? static_cast<unsigned char>(text[0]) : 0])
        return Selected::kSkipped;
    const void* at = std::memchr(text, TAB, n);
    if (!at)
        return Selected::kNoTab;
    const std::size_t tab = static_cast<std::size_t>(static_cast<const char*>(at) - text);
    const std::size_t rest = n - tab - 1;
    nd = K::CutField(text + tab + 1, rest < kMaxEntry ? rest : kMaxEntry, digits);
    return Selected::kField;
}

// The reads without a TAB in them give nothing, however many there are:
// from p, which starts a read, the start of the read that may hold the
// next TAB of [p, end), the reads before it passed over at once.
const char* PastTabless(const char* p, const char* end);

}  // namespace quorvane
