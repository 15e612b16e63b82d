# libvterm, the terminal behind the screen mode: one version on every
# platform, 0.3.3 from Debian's source package, built here as a static
# library (the target vterm::vterm) with the changes in cmake/libvterm
# applied, each a patch file of its own named in cmake/libvterm/series, as
# Debian keeps a package's patches.
#
# The source comes from Debian's archive when the build is configured:
# the .dsc, checked against the hash written here, then the tarballs it
# names, each checked against the hash the .dsc gives, and Debian's own
# patches, if its series names any. -DQUORVANE_VTERM_SOURCE=DIR names an
# unpacked libvterm-0.3.3 instead (its include/ and src/), for a build
# without the network; nothing is fetched then.
#
#   <build>/libvterm/download/   the files as fetched
#   <build>/libvterm/source/     the source as unpacked, unchanged
#   <build>/libvterm/patched/    the source the library is built from
enable_language(C)

set(QUORVANE_VTERM_SOURCE "" CACHE PATH "An unpacked libvterm-0.3.3 to build, instead of fetching Debian's source")
set(QUORVANE_DEBIAN_MIRROR "http://deb.debian.org/debian" CACHE STRING "The Debian archive libvterm's source is fetched from")

set(vterm_version 0.3.3)
set(vterm_package libvterm_0.3.3-3)
set(vterm_dsc_sha256 cbb6b144afa851557d623649598b1f0defdeb741aa08ca0a5a835024721e8a58)
set(vterm_dir ${PROJECT_BINARY_DIR}/libvterm)
set(vterm_patches ${PROJECT_SOURCE_DIR}/cmake/libvterm)

# Fetches name from the pool into the download folder, unless a file with
# that hash is there already; a failed fetch or a wrong hash ends the
# configuration.
function(quorvane_vterm_fetch name sha256)
  set(file ${vterm_dir}/download/${name})
  if(EXISTS ${file})
    file(SHA256 ${file} have)
    if(have STREQUAL sha256)
      return()
    endif()
  endif()
  set(url ${QUORVANE_DEBIAN_MIRROR}/pool/main/libv/libvterm/${name})
  message(STATUS "Fetching ${url}")
  file(DOWNLOAD ${url} ${file}.part STATUS status)
  list(GET status 0 failed)
  if(failed)
    list(GET status 1 why)
    file(REMOVE ${file}.part)
    message(FATAL_ERROR "libvterm's source could not be fetched from ${url}: ${why}\n"
                        "Give an unpacked libvterm-${vterm_version} with -DQUORVANE_VTERM_SOURCE=DIR.")
  endif()
  file(SHA256 ${file}.part have)
  if(NOT have STREQUAL sha256)
    file(REMOVE ${file}.part)
    message(FATAL_ERROR "${url} is not the file expected: its SHA-256 is ${have}, not ${sha256}")
  endif()
  file(RENAME ${file}.part ${file})
endfunction()

# Applies the patches a series file names, in order, to the source in dir.
function(quorvane_vterm_patch dir patches)
  if(NOT EXISTS ${patches}/series)
    return()
  endif()
  find_program(PATCH_PROGRAM patch)
  if(NOT PATCH_PROGRAM)
    message(FATAL_ERROR "patch is needed to build libvterm (scripts/install-deps build installs it)")
  endif()
  file(STRINGS ${patches}/series names REGEX "^[^#]")
  foreach(name IN LISTS names)
    string(STRIP "${name}" name)
    execute_process(COMMAND ${PATCH_PROGRAM} -p1 -s -N --no-backup-if-mismatch -i ${patches}/${name}
                    WORKING_DIRECTORY ${dir} RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(failed)
      message(FATAL_ERROR "${name} does not apply to libvterm ${vterm_version}:\n${out}")
    endif()
  endforeach()
endfunction()

if(QUORVANE_VTERM_SOURCE)
  set(vterm_source ${QUORVANE_VTERM_SOURCE})
  file(STRINGS ${vterm_source}/Makefile version REGEX "^VERSION=")
  if(NOT version STREQUAL "VERSION=${vterm_version}")
    message(FATAL_ERROR "QUORVANE_VTERM_SOURCE=${vterm_source} is not libvterm ${vterm_version} (its Makefile says ${version})")
  endif()
  set(vterm_debian "")
else()
  quorvane_vterm_fetch(${vterm_package}.dsc ${vterm_dsc_sha256})
  file(STRINGS ${vterm_dir}/download/${vterm_package}.dsc dsc)
  # The tarballs, with their hashes, are the lines of Checksums-Sha256.
  set(tarballs)
  set(in_sha256 OFF)
  foreach(line IN LISTS dsc)
    if(line MATCHES "^Checksums-Sha256:")
      set(in_sha256 ON)
    elseif(in_sha256 AND line MATCHES "^ ([0-9a-f]+) [0-9]+ ([^ ]+)$")
      quorvane_vterm_fetch(${CMAKE_MATCH_2} ${CMAKE_MATCH_1})
      list(APPEND tarballs ${CMAKE_MATCH_2})
    elseif(NOT line MATCHES "^ ")
      set(in_sha256 OFF)
    endif()
  endforeach()
  list(LENGTH tarballs count)
  if(NOT count EQUAL 2)
    message(FATAL_ERROR "${vterm_package}.dsc names ${count} files, not the two tarballs of the package")
  endif()
  set(vterm_source ${vterm_dir}/source/libvterm-${vterm_version})
  set(vterm_debian ${vterm_dir}/source/debian)
  if(NOT EXISTS ${vterm_source}/include/vterm.h OR NOT EXISTS ${vterm_debian})
    file(REMOVE_RECURSE ${vterm_dir}/source)
    foreach(tarball IN LISTS tarballs)
      file(ARCHIVE_EXTRACT INPUT ${vterm_dir}/download/${tarball} DESTINATION ${vterm_dir}/source)
    endforeach()
  endif()
endif()

# The patched source is made again when a patch or the source changes.
file(GLOB vterm_patch_files ${vterm_patches}/*)
set(vterm_stamp_text "${vterm_source}\n")
foreach(f IN LISTS vterm_patch_files)
  file(SHA256 ${f} h)
  string(APPEND vterm_stamp_text "${f} ${h}\n")
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${vterm_patch_files} ${vterm_patches})
set(vterm_patched ${vterm_dir}/patched)
set(stamp "")
if(EXISTS ${vterm_patched}.stamp)
  file(READ ${vterm_patched}.stamp stamp)
endif()
if(NOT stamp STREQUAL vterm_stamp_text OR NOT EXISTS ${vterm_patched}/include/vterm.h)
  file(REMOVE_RECURSE ${vterm_patched})
  file(COPY ${vterm_source}/ DESTINATION ${vterm_patched})
  if(vterm_debian)
    quorvane_vterm_patch(${vterm_patched} ${vterm_debian}/patches)
  endif()
  quorvane_vterm_patch(${vterm_patched} ${vterm_patches})
  file(WRITE ${vterm_patched}.stamp "${vterm_stamp_text}")
endif()

# The library is its src/*.c, compiled as its Makefile does (C99, its
# include folder); its own warnings are left out of the build's output.
file(GLOB vterm_sources ${vterm_patched}/src/*.c)
add_library(vterm STATIC ${vterm_sources})
set_target_properties(vterm PROPERTIES C_STANDARD 99 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
target_include_directories(vterm SYSTEM PUBLIC ${vterm_patched}/include)
target_compile_options(vterm PRIVATE $<$<C_COMPILER_ID:GNU,Clang>:-w>)
add_library(vterm::vterm ALIAS vterm)

# Its licence, for the packages that carry the converter with it linked in,
# and its unpacked source, for the builds of the downloads.
set(QUORVANE_VTERM_LICENSE ${vterm_patched}/LICENSE)
set(QUORVANE_VTERM_UNPACKED ${vterm_source})
