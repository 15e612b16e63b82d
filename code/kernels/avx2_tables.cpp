// The AVX2 kernel's vectors of one byte, kept in a file of their own (see
// avx2.h). Plain data, built for every processor.
#include "avx2.h"

#if QUORVANE_AVX2_BUILT

namespace quorvane::avx2 {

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

}  // namespace quorvane::avx2

#endif
