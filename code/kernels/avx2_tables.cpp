// The AVX2 kernel's vectors of one byte, kept in a file of their own (see
// avx2.h).
#include "avx2.h"

namespace quorvane {

namespace {

constexpr ByteVectors MakeByteVectors()
{
    ByteVectors v{};
    for (int b = 0; b < 256; ++b)
        for (int i = 0; i < 32; ++i)
            v.lanes[b][i] = static_cast<char>(b);
    return v;
}

}  // namespace

const ByteVectors kByteVectors = MakeByteVectors();

}  // namespace quorvane
