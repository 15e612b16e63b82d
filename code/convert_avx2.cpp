// The conversion with the AVX2 kernel, compiled for the instructions it
// needs. The program runs it only on a processor that has them, so nothing
// else is built here.
#include "convert.h"

namespace quorvane {

template void ConvertLog<Avx2>(LogSource&, TextSink&, const Flags&, std::size_t);

}  // namespace quorvane
