// Every kernel the build has. The converter runs the fastest that the
// processor has, unless the build names another (QUORVANE_KERNEL); see
// choice.cpp.
#pragma once

#include "scalar.h"
#include "swar.h"

#if defined(__SSE2__) || defined(_M_X64)
#include "sse2.h"
#define QUORVANE_HAS_SSE2 1
#endif

// Built where the compiler can target AVX2 on x86-64 (the build says so with
// QUORVANE_HAS_AVX2), and run where the processor has it.
#if QUORVANE_HAS_AVX2
#include "avx2.h"
#endif

namespace quorvane {

template <class... K>
struct KernelList {};

#if QUORVANE_HAS_SSE2 && QUORVANE_HAS_AVX2
using FastKernels = KernelList<Swar, Sse2, Avx2>;
using FastestKernel = Sse2;  // the fastest every processor of the build's kind has
#elif QUORVANE_HAS_SSE2
using FastKernels = KernelList<Swar, Sse2>;
using FastestKernel = Sse2;
#else
using FastKernels = KernelList<Swar>;
using FastestKernel = Swar;
#endif

template <class K, class List>
struct Prepend;
template <class K, class... Ks>
struct Prepend<K, KernelList<Ks...>> {
    using type = KernelList<K, Ks...>;
};
using AllKernels = Prepend<Scalar, FastKernels>::type;

}  // namespace quorvane
