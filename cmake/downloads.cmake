# The downloads, each from a build of its own under build/downloads, made by
# `cmake --build build --target downloads`: a tarball of a fully static
# converter, which runs on any x86-64 Linux (downloads/linux), and a zip of
# quorvane.exe for 64-bit Windows (downloads/win64). CPack in this build
# makes them beside the .deb; cpack-project.cmake.in tells it which build
# each package comes from.
include(ExternalProject)

# What each package needs. A package whose tools are missing is left out,
# and the configuration says so in one line.
set(missing)
set(deb ON)
set(windows ON)
macro(quorvane_need var tool package)
  find_program(${var} ${tool})
  if(NOT ${var})
    list(APPEND missing ${tool})
    set(${package} OFF)
  endif()
endmacro()
quorvane_need(DPKG_DEB dpkg-deb deb)
quorvane_need(DPKG_SHLIBDEPS dpkg-shlibdeps deb)
quorvane_need(FILE_UTILITY file deb)
quorvane_need(MINGW_CXX x86_64-w64-mingw32-g++ windows)
quorvane_need(GROFF groff windows)              # writes the manual as text
if(missing)
  set(left_out)
  if(NOT deb)
    list(APPEND left_out ".deb")
  endif()
  if(NOT windows)
    list(APPEND left_out "Windows zip")
  endif()
  list(JOIN missing ", " missing)
  list(JOIN left_out " and no " left_out)
  message(STATUS "Packaging: no ${missing} here, so cpack makes no ${left_out} (scripts/install-deps package installs them)")
endif()

set(CPACK_GENERATOR TGZ)
if(deb)
  list(PREPEND CPACK_GENERATOR DEB)
endif()

set(downloads ${PROJECT_BINARY_DIR}/downloads)
ExternalProject_Add(linux_download
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  PREFIX ${downloads}/steps
  BINARY_DIR ${downloads}/linux
  CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}
             -DQUORVANE_STATIC=ON -DBUILD_TESTING=OFF -DQUORVANE_VTERM_SOURCE=${QUORVANE_VTERM_UNPACKED}
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  EXCLUDE_FROM_ALL ON)
add_custom_target(downloads)
add_dependencies(downloads linux_download)
if(windows)
  list(APPEND CPACK_GENERATOR ZIP)
  ExternalProject_Add(windows_download
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    PREFIX ${downloads}/steps
    BINARY_DIR ${downloads}/win64
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake
               -DBUILD_TESTING=OFF -DQUORVANE_VTERM_SOURCE=${QUORVANE_VTERM_UNPACKED}
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    EXCLUDE_FROM_ALL ON)
  add_dependencies(downloads windows_download)
endif()

configure_file(${PROJECT_SOURCE_DIR}/cmake/cpack-project.cmake.in ${PROJECT_BINARY_DIR}/cpack-project.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/cpack-project.cmake)
