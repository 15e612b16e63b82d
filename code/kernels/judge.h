// What the filter does to up to 32 bytes, worked out on masks of one bit a
// byte, the same for every vector kernel.
#pragma once

#include <cstdint>

#include "../rules.h"
#include "bits.h"

namespace quorvane {

// The bytes the filter keeps, the line ends among them (each CR under
// CRetLFeed, each LF otherwise), and how far past the first byte the last
// escape sequence reaches (0 when there is none): a sequence drops ESC and
// the three bytes after it, even into the bytes that come next.
struct Kept {
    std::uint32_t keep, lf, reach;
};

// valid marks the bytes that count; the other masks mark the bytes that
// are not printable, and those that are CR, LF, FF and ESC.
QUORVANE_INLINE Kept Judge(std::uint32_t valid, std::uint32_t unprintable, std::uint32_t cr, std::uint32_t lf,
                           std::uint32_t ff, std::uint32_t esc, int StripAnsi, int CRetLFeed)
{
    std::uint32_t drop = unprintable & valid & ~(cr | ff | (CRetLFeed ? 0 : lf));
    std::uint32_t reach = 0;
    if (StripAnsi)
        for (esc &= valid; esc;) {
            const unsigned k = LowestBit(esc);
            const std::uint32_t seq = static_cast<std::uint32_t>(LowBits(kEscapeLength) << k);
            drop |= seq;
            esc &= ~seq;  // an ESC inside the sequence is part of it
            reach = k + static_cast<std::uint32_t>(kEscapeLength);
        }
    const std::uint32_t keep = valid & ~drop;
    return {keep, (CRetLFeed ? cr : lf) & keep, reach};
}

}  // namespace quorvane
