# libvterm for the Windows build. Debian ships it only for Linux, so the
# MinGW build compiles it from Debian's source package (the same version as
# the Linux build's libvterm-dev) with the cross compiler, when it is
# configured, into the build tree:
#
#   <build>/vterm/include/vterm.h, vterm_keycodes.h
#   <build>/vterm/lib/libvterm.a
#   <build>/vterm/share/doc/libvterm/LICENSE
#
# That folder is added to CMAKE_FIND_ROOT_PATH and CMAKE_PREFIX_PATH, so a
# plain find_path(... vterm.h) and find_library(... vterm) find these files
# and not the Linux ones. -DVTERM_ROOT=DIR names a libvterm already built for
# Windows instead, laid out the same way; nothing is fetched then.
set(VTERM_ROOT "${PROJECT_BINARY_DIR}/vterm" CACHE PATH
    "A libvterm built for Windows: DIR/include/vterm.h and DIR/lib/libvterm.a")

if(NOT EXISTS "${VTERM_ROOT}/lib/libvterm.a" OR NOT EXISTS "${VTERM_ROOT}/include/vterm.h")
  if(NOT VTERM_ROOT STREQUAL "${PROJECT_BINARY_DIR}/vterm")
    message(FATAL_ERROR "VTERM_ROOT=${VTERM_ROOT} holds no include/vterm.h and lib/libvterm.a")
  endif()
  set(fetched "${PROJECT_BINARY_DIR}/vterm-source")
  message(STATUS "Building libvterm for Windows from Debian's source package")
  execute_process(COMMAND "${PROJECT_SOURCE_DIR}/scripts/debian-source" libvterm "${fetched}"
                  RESULT_VARIABLE failed)
  file(GLOB source_dir LIST_DIRECTORIES true "${fetched}/libvterm/libvterm-*")
  if(failed OR NOT EXISTS "${source_dir}/include/vterm.h")
    message(FATAL_ERROR "libvterm's Debian source could not be fetched (scripts/install-deps package installs dpkg-dev, which unpacks it)")
  endif()

  # The library is its src/*.c, compiled as its Makefile does (C99, its
  # include folder); its own warnings are left out of the build's output.
  file(GLOB sources "${source_dir}/src/*.c")
  set(objects)
  foreach(source IN LISTS sources)
    get_filename_component(name "${source}" NAME_WE)
    set(object "${fetched}/obj/${name}.o")
    file(MAKE_DIRECTORY "${fetched}/obj")
    execute_process(COMMAND "${CMAKE_C_COMPILER}" -std=c99 -O2 -w -I "${source_dir}/include"
                            -c "${source}" -o "${object}"
                    RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "${CMAKE_C_COMPILER} could not compile libvterm's ${source}")
    endif()
    list(APPEND objects "${object}")
  endforeach()
  file(REMOVE_RECURSE "${VTERM_ROOT}")
  file(MAKE_DIRECTORY "${VTERM_ROOT}/lib")
  execute_process(COMMAND "${CMAKE_AR}" rcs "${VTERM_ROOT}/lib/libvterm.a" ${objects} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${CMAKE_AR} could not make libvterm.a")
  endif()
  file(GLOB headers "${source_dir}/include/*.h")
  file(COPY ${headers} DESTINATION "${VTERM_ROOT}/include")
  file(COPY "${source_dir}/LICENSE" DESTINATION "${VTERM_ROOT}/share/doc/libvterm")
endif()

list(APPEND CMAKE_FIND_ROOT_PATH "${VTERM_ROOT}")
list(APPEND CMAKE_PREFIX_PATH "${VTERM_ROOT}")
