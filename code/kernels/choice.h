// Each kernel's conversion is compiled once, in the file built for its
// instructions (choice.cpp for those every processor of the build's kind
// has, convert_avx2.cpp for AVX2), and everything else uses that one.
#pragma once

#include "../convert.h"

namespace quorvane {

extern template void ConvertLog<Scalar>(LogSource&, TextSink&, const Flags&, std::size_t);
extern template void ConvertLog<Swar>(LogSource&, TextSink&, const Flags&, std::size_t);
#if QUORVANE_HAS_SSE2
extern template void ConvertLog<Sse2>(LogSource&, TextSink&, const Flags&, std::size_t);
#endif
#if QUORVANE_HAS_AVX2
extern template void ConvertLog<Avx2>(LogSource&, TextSink&, const Flags&, std::size_t);
#endif

}  // namespace quorvane
