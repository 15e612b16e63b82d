# The release builds on Linux are hardened the way Debian builds its own
# packages: checked string and memory functions (_FORTIFY_SOURCE=2), stack
# canaries in every function with an array or an address taken
# (-fstack-protector-strong), the relocations resolved at start-up and made
# read-only (-z relro -z now) and a position-independent executable.
# Debug builds stay as they are (_FORTIFY_SOURCE needs the optimizer), and
# so do the sanitizer and fuzzer builds, which guard memory their own way.
#
# QUORVANE_STATIC links everything into the one file, the C and C++
# runtimes and libvterm included, for a converter that runs on any x86-64
# Linux: a static position-independent executable when hardened.
option(QUORVANE_HARDEN "Build the release configurations on Linux with Debian's hardening flags" ON)
option(QUORVANE_STATIC "Link the converter fully statically, libraries and runtimes included" OFF)

set(hardened OFF)
if(QUORVANE_HARDEN AND CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT instrument)
  set(hardened ON)
  set(optimized $<NOT:$<CONFIG:Debug>>)
  # -U first: some compilers define a _FORTIFY_SOURCE of their own.
  add_compile_options("$<${optimized}:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2;-fstack-protector-strong>")
  add_link_options("$<${optimized}:LINKER:-z,relro,-z,now>")
endif()

if(QUORVANE_STATIC)
  # find_library then takes the archives (libvterm.a, not libvterm.so).
  set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
  if(hardened)
    # By hand: the -pie that CMake adds for PIE would undo -static-pie.
    add_compile_options(-fPIE)
    quorvane_require_flags(STATIC_PIE "-static-pie" "int main() { return 0; }")
    add_link_options(-static-pie)
  else()
    quorvane_require_flags(STATIC "-static" "int main() { return 0; }")
    add_link_options(-static)
  endif()
elseif(hardened)
  include(CheckPIESupported)
  check_pie_supported()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
endif()
