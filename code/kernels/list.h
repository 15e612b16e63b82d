// Every kernel, in one list: a new kernel is its header and one more name
// here. A kernel that the compiler cannot build is left out of the build's
// list by its kBuilt.
#pragma once

#include <string_view>
#include <type_traits>

#include "avx2.h"
#include "scalar.h"
#include "sse2.h"
#include "swar.h"

namespace quorvane {

template <class... K>
struct KernelList {};

namespace kernel_list {
template <class List, class... K>
struct Built {
    using type = List;
};
template <class... Kept, class K, class... Rest>
struct Built<KernelList<Kept...>, K, Rest...>
    : Built<std::conditional_t<K::kBuilt, KernelList<Kept..., K>, KernelList<Kept...>>, Rest...> {};
}  // namespace kernel_list

// The kernels of this build, the plain statement first.
using AllKernels = kernel_list::Built<KernelList<>, scalar::Scalar, swar::Swar, sse2::Sse2, avx2::Avx2>::type;

template <class... K>
constexpr bool Lists(KernelList<K...>, std::string_view name)
{
    return ((name == K::kName) || ...);
}

// Whether this build has the kernel called name (its kName): the build
// refuses a QUORVANE_KERNEL that it does not.
constexpr bool KernelBuilt(std::string_view name) { return Lists(AllKernels{}, name); }

}  // namespace quorvane
