// Every kernel the build has, and the one the converter runs: the fastest
// the build offers, unless the build names another (QUORVANE_KERNEL).
#pragma once

#include "scalar.h"
#include "swar.h"

#if defined(__SSE2__) || defined(_M_X64)
#include "sse2.h"
#define QUORVANE_HAS_SSE2 1
#endif

namespace quorvane {

template <class... K>
struct KernelList {};

#if QUORVANE_HAS_SSE2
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

#ifdef QUORVANE_KERNEL
using Kernel = QUORVANE_KERNEL;
#else
using Kernel = FastestKernel;
#endif

}  // namespace quorvane
