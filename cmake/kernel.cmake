# QUORVANE_KERNEL names the kernel every run takes. A name that is none of
# the kernels this compiler builds for this target (Neon anywhere, Avx2
# under MinGW) ends the configuration, naming the ones there are; the
# kernels' own headers decide which are built (code/kernels/list.h).
include(CheckCXXSourceCompiles)

# Whether the kernel called name (in lower case) is built here.
function(quorvane_kernel_built name result)
  set(CMAKE_REQUIRED_INCLUDES ${PROJECT_SOURCE_DIR}/code)
  set(CMAKE_REQUIRED_QUIET ON)
  check_cxx_source_compiles("#include \"kernels/list.h\"
static_assert(quorvane::KernelBuilt(\"${name}\"), \"\");
int main() { return 0; }" QUORVANE_KERNEL_BUILT_${name})
  set(${result} ${QUORVANE_KERNEL_BUILT_${name}} PARENT_SCOPE)
endfunction()

if(QUORVANE_KERNEL)
  string(TOLOWER "${QUORVANE_KERNEL}" kernel_name)
  get_property(known CACHE QUORVANE_KERNEL PROPERTY STRINGS)
  set(built)
  set(found OFF)
  foreach(k IN LISTS known)
    if(k STREQUAL "")
      continue()
    endif()
    string(TOLOWER "${k}" lower)
    quorvane_kernel_built(${lower} ok)
    if(ok)
      list(APPEND built ${k})
      if(lower STREQUAL kernel_name)
        set(found ON)
      endif()
    endif()
  endforeach()
  if(NOT found)
    list(JOIN built ", " built)
    message(FATAL_ERROR "QUORVANE_KERNEL=${QUORVANE_KERNEL} is not a kernel this build can have. "
                        "The kernels here are ${built}; an empty QUORVANE_KERNEL takes the fastest "
                        "the processor has.")
  endif()
endif()
