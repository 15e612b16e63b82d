# Installing and packaging. On Linux: the converter, its manual page, its
# licence, the example logs and the bash completion, laid out as Debian's
# policy asks (the page and the changelog gzipped, the licence as the
# package's copyright file); in the tarball, the README and the licence at
# its top too. On Windows: quorvane.exe with the manual as text written for
# Windows, a short README.txt, the licences and the examples, side by side
# in one folder, the texts with CR LF line ends.
#
# CPack in the Linux build makes three files: the .deb, from this build; a
# tarball of a fully static converter, from build/downloads/linux; and a
# Windows zip, from build/downloads/win64 (cmake/downloads.cmake makes both,
# with `cmake --build build --target downloads`).
include(GNUInstallDirs)

set(CPACK_PACKAGE_CONTACT "quorvane developers <quorvane@example.org>")

# The release's moment: the date of the changelog, and the time every file
# of the three packages carries (cpack-project.cmake.in), unless
# SOURCE_DATE_EPOCH names another when cpack runs. With it, cpack makes the
# same bytes each time.
set(release_epoch 1797940800)
set(epoch_given "$ENV{SOURCE_DATE_EPOCH}")
set(ENV{SOURCE_DATE_EPOCH} ${release_epoch})
string(TIMESTAMP release_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
if(epoch_given STREQUAL "")
  unset(ENV{SOURCE_DATE_EPOCH})
else()
  set(ENV{SOURCE_DATE_EPOCH} "${epoch_given}")
endif()

if(WIN32)
  set(bindir .)
  set(docdir .)
else()
  set(bindir ${CMAKE_INSTALL_BINDIR})
  set(docdir ${CMAKE_INSTALL_DOCDIR})
endif()
install(TARGETS quorvane RUNTIME DESTINATION ${bindir})
# The compiler's and the C library's version strings (.comment) tell a user
# nothing and vary from one build machine to the next.
if(NOT WIN32 AND CMAKE_OBJCOPY)
  install(CODE "execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${bindir}/$<TARGET_FILE_NAME:quorvane>\" RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR \"objcopy could not remove the .comment section\")
    endif()")
endif()

file(GLOB example_logs ${PROJECT_SOURCE_DIR}/examples/*.log)
file(GLOB example_texts ${PROJECT_SOURCE_DIR}/examples/*.txt)
install(FILES ${example_logs} ${example_texts} DESTINATION ${docdir}/examples)

# The converter has libvterm linked in, so it carries libvterm's licence:
# in a file of its own in the downloads (the zip's below), after quorvane's
# own in the package's copyright file. The tarball has the README and the
# licence at its top, beside bin and share.
if(QUORVANE_STATIC)
  install(FILES ${QUORVANE_VTERM_LICENSE} DESTINATION ${docdir} RENAME libvterm-copyright.txt)
  install(FILES README.md LICENSE DESTINATION .)
endif()

find_program(GZIP gzip)
find_program(GROFF groff)
set(docs ${PROJECT_BINARY_DIR}/docs)
if(WIN32)
  # The texts with Windows' line ends: the manual page as plain text, with
  # its Windows passages (the register windows) and no bold or underline
  # by overstriking; the zip's README; the licences.
  if(NOT GROFF)
    message(FATAL_ERROR "groff is needed to write the manual as text (scripts/install-deps package installs it)")
  endif()
  set(crlf ${CMAKE_COMMAND} -P ${PROJECT_SOURCE_DIR}/cmake/crlf.cmake)
  add_custom_command(OUTPUT ${docs}/MANUAL.txt ${docs}/README.txt ${docs}/LICENSE.txt ${docs}/libvterm-copyright.txt
    COMMAND ${CMAKE_COMMAND} -E make_directory ${docs}
    COMMAND ${GROFF} -man -Tascii -P-cbou -rwindows=1 ${PROJECT_SOURCE_DIR}/man/quorvane.1 > ${docs}/MANUAL.lf
    COMMAND ${crlf} ${docs}/MANUAL.lf ${docs}/MANUAL.txt
    COMMAND ${crlf} ${PROJECT_SOURCE_DIR}/windows/README.txt ${docs}/README.txt
    COMMAND ${crlf} ${PROJECT_SOURCE_DIR}/LICENSE ${docs}/LICENSE.txt
    COMMAND ${crlf} ${QUORVANE_VTERM_LICENSE} ${docs}/libvterm-copyright.txt
    DEPENDS ${PROJECT_SOURCE_DIR}/man/quorvane.1 ${PROJECT_SOURCE_DIR}/windows/README.txt ${PROJECT_SOURCE_DIR}/LICENSE
            ${QUORVANE_VTERM_LICENSE} ${PROJECT_SOURCE_DIR}/cmake/crlf.cmake
    COMMENT "Writing the manual, the README and the licences for Windows")
  set(texts MANUAL.txt README.txt LICENSE.txt libvterm-copyright.txt)
  list(TRANSFORM texts PREPEND ${docs}/)
  add_custom_target(quorvane_docs ALL DEPENDS ${texts})
  install(FILES ${texts} DESTINATION .)
elseif(UNIX)
  if(NOT GZIP)
    message(FATAL_ERROR "gzip is needed to compress the manual page")
  endif()
  # Written only when it changes, so the page is not compressed again.
  file(WRITE ${docs}/changelog.new
       "quorvane (${PROJECT_VERSION}) unstable; urgency=medium\n\n  * Release ${PROJECT_VERSION}.\n\n -- ${CPACK_PACKAGE_CONTACT}  ${release_date}\n")
  configure_file(${docs}/changelog.new ${PROJECT_BINARY_DIR}/changelog COPYONLY)
  # gzip -n leaves the name and the time out, so the files are the same
  # from one build to the next.
  add_custom_command(OUTPUT ${docs}/quorvane.1.gz ${docs}/changelog.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${docs}
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/man/quorvane.1 ${PROJECT_BINARY_DIR}/changelog ${docs}
    COMMAND ${GZIP} -9nf ${docs}/quorvane.1 ${docs}/changelog
    DEPENDS ${PROJECT_SOURCE_DIR}/man/quorvane.1 ${PROJECT_BINARY_DIR}/changelog
    COMMENT "Compressing the manual page and the changelog")
  add_custom_target(quorvane_docs ALL DEPENDS ${docs}/quorvane.1.gz ${docs}/changelog.gz)
  install(FILES ${docs}/quorvane.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${docs}/changelog.gz DESTINATION ${docdir})
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
  file(READ ${QUORVANE_VTERM_LICENSE} vterm_licence)
  # Written without a substitution, since the licences' text holds @ signs.
  file(WRITE ${docs}/copyright.new "${licence}\nquorvane has libvterm ${vterm_version} linked in, under this licence:\n\n${vterm_licence}")
  configure_file(${docs}/copyright.new ${docs}/copyright COPYONLY)
  install(FILES ${docs}/copyright DESTINATION ${docdir})
  # bash-completion loads a command's completion from a file of its name.
  install(FILES completion/quorvane.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
          RENAME quorvane)
endif()

set(CPACK_PACKAGE_NAME quorvane)
set(CPACK_PACKAGE_VENDOR "quorvane developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
    "quorvane reads the hexadecimal dump log that a Telnet client writes of a\n"
    "connection and writes the conversation as text: the hex decoded, terminal\n"
    "escape sequences removed, control bytes dropped, CR and LF handled as its\n"
    "options say, lines optionally joined into paragraphs, with DOS line ends.\n"
    "In screen mode it replays the host's side of the log on a terminal\n"
    "emulator (libvterm) and writes what the screen showed: the lines that\n"
    "scrolled off its top, and each screen before the host redrew it.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends is filled in by dpkg-shlibdeps (dpkg-dev), which needs file.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# The downloads' names, the same whichever build CPack runs in.
set(linux_download quorvane-${PROJECT_VERSION}-Linux-${CMAKE_SYSTEM_PROCESSOR})
set(windows_download quorvane-${PROJECT_VERSION}-win64)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME ${windows_download})
elseif(QUORVANE_STATIC)
  set(CPACK_GENERATOR TGZ)
  set(CPACK_PACKAGE_FILE_NAME ${linux_download})
elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT CMAKE_CROSSCOMPILING)
  include(cmake/downloads.cmake)
else()
  set(CPACK_GENERATOR TGZ)
endif()
include(CPack)
