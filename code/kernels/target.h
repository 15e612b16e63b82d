// Code compiled for instructions that not every processor of the build's
// kind has: everything defined between QUORVANE_TARGET_REGION(features) and
// QUORVANE_TARGET_END is compiled for them, and nothing else is. A kernel
// puts only its own steps there, in a namespace of its own, so that no copy
// of a function compiled for them can stand in for the one every processor
// runs; the headers its steps use are included before the region.
#pragma once

#define QUORVANE_PRAGMA(x) _Pragma(#x)
#if defined(__clang__)
#define QUORVANE_TARGET_REGION(features) \
    QUORVANE_PRAGMA(clang attribute push(__attribute__((target(features))), apply_to = function))
#define QUORVANE_TARGET_END _Pragma("clang attribute pop")
#elif defined(__GNUC__)
#define QUORVANE_TARGET_REGION(features) _Pragma("GCC push_options") QUORVANE_PRAGMA(GCC target(features))
#define QUORVANE_TARGET_END _Pragma("GCC pop_options")
#endif

// A kernel names its instructions once, as a list ISA(first, next) that
// calls first on the first and next on each of the others; these make of it
// the compiler's feature string and the test of the processor at run time.
#define QUORVANE_FEATURE_FIRST(f) #f
#define QUORVANE_FEATURE_NEXT(f) "," #f
#define QUORVANE_CPU_HAS(f) &&__builtin_cpu_supports(#f)
