// The text of a code page on its way out, a byte at a time through the
// table of what each byte becomes (UpperHalf::out): no branch on what the
// byte is, which the bytes of a text with letters from 0x80 up among its
// ASCII would mispredict. The same bytes as Scalar::CopyUtf8 gives, for
// every set but UTF-8, whose characters take more than one byte to judge.
#pragma once

#include <cstddef>
#include <cstring>

#include "kernel.h"

namespace quorvane {

inline std::size_t CopyByTable(const char* in, std::size_t n, char* out, const UpperHalf& up)
{
    char* w = out;
    for (std::size_t c = 0; c < n; ++c) {
        const Utf8Char& ch = up.out[static_cast<unsigned char>(in[c])];
        std::memcpy(w, &ch, sizeof ch);
        w += ch.n;
    }
    return static_cast<std::size_t>(w - out);
}

}  // namespace quorvane
