# The release builds on Linux are hardened the way Debian 13's
# dpkg-buildflags builds its own packages (hardening=+all): checked string
# and memory functions (_FORTIFY_SOURCE=2), stack canaries in every
# function with an array or an address taken (-fstack-protector-strong),
# each page of a large stack frame touched in turn, so that the stack
# cannot jump over its guard page (-fstack-clash-protection), the
# processor's checks of indirect branches and returns where it has them
# (-fcf-protection, on x86), a format string that is not a literal refused
# (-Wformat -Werror=format-security), the relocations resolved at start-up
# and made read-only (-z relro -z now) and a position-independent
# executable. A flag the compiler does not take for this target is left
# out. Debug builds leave out the checked functions, which need the
# optimizer, and the stack's guards; the sanitizer and fuzzer builds leave
# out all of it, as they guard memory their own way.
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
  include(CheckCXXCompilerFlag)
  set(guards -fstack-protector-strong)
  foreach(flag -fstack-clash-protection -fcf-protection)
    string(MAKE_C_IDENTIFIER "QUORVANE_CXX_TAKES${flag}" takes)
    check_cxx_compiler_flag(${flag} ${takes})
    if(${takes})
      list(APPEND guards ${flag})
    endif()
  endforeach()
  # -U first: some compilers define a _FORTIFY_SOURCE of their own.
  add_compile_options("$<${optimized}:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2;${guards}>" -Wformat -Werror=format-security)
  add_link_options("$<${optimized}:LINKER:-z,relro;LINKER:-z,now>")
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
