# The release builds on Linux are hardened the way Debian builds its own
# packages: checked string and memory functions (_FORTIFY_SOURCE=2), stack
# canaries in every function with an array or an address taken
# (-fstack-protector-strong), the relocations resolved at start-up and made
# read-only (-z relro -z now) and a position-independent executable.
# Debug builds leave out the checked functions, which need the optimizer,
# and the canaries; the sanitizer and fuzzer builds leave out all of it, as
# they guard memory their own way.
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
  # Position-independent as an executable, the converter's library too.
  # CMake's POSITION_INDEPENDENT_CODE would build that library with -fPIC,
  # which keeps each of its global functions replaceable when the program
  # is loaded, and so out of reach of inlining: 4% more instructions a
  # byte. Shared libraries (the tests' shim) keep CMake's -fPIC.
  set(type $<TARGET_PROPERTY:TYPE>)
  add_compile_options("$<$<NOT:$<OR:$<STREQUAL:${type},SHARED_LIBRARY>,$<STREQUAL:${type},MODULE_LIBRARY>>>:-fPIE>")
endif()

if(QUORVANE_STATIC)
  # find_library then takes the archives (libvterm.a, not libvterm.so).
  set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
  if(hardened)
    quorvane_require_flags(STATIC_PIE "-static-pie" "int main() { return 0; }")
    add_link_options(-static-pie)
  else()
    quorvane_require_flags(STATIC "-static" "int main() { return 0; }")
    add_link_options(-static)
  endif()
elseif(hardened)
  quorvane_require_flags(PIE "-pie" "int main() { return 0; }")
  add_link_options("$<$<STREQUAL:${type},EXECUTABLE>:-pie>")
endif()
