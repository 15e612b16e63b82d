# Installing and packaging: the converter, its manual page and its licence,
# laid out as Debian's policy asks (the page and the changelog gzipped, the
# licence as the package's copyright file), as a .deb and a .tar.gz.
include(GNUInstallDirs)

set(CPACK_PACKAGE_CONTACT "quorvane developers <quorvane@example.org>")

install(TARGETS quorvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)

if(UNIX)
  find_program(GZIP gzip REQUIRED)
  set(docs ${PROJECT_BINARY_DIR}/docs)
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/changelog CONTENT
       "quorvane (${PROJECT_VERSION}) unstable; urgency=medium\n\n  * Release ${PROJECT_VERSION}.\n\n -- ${CPACK_PACKAGE_CONTACT}  Tue, 22 Dec 2026 12:00:00 +0000\n")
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
  install(FILES ${docs}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

set(CPACK_PACKAGE_NAME quorvane)
set(CPACK_PACKAGE_VENDOR "quorvane developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
    "quorvane reads the hexadecimal dump log that a Telnet client writes of a\n"
    "connection and writes the conversation as text: the hex decoded, terminal\n"
    "escape sequences removed, control bytes dropped, CR and LF handled as its\n"
    "options say, lines optionally joined into paragraphs, with DOS line ends.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_GENERATOR "DEB;TGZ")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://example.org/quorvane")
# Depends is filled in by dpkg-shlibdeps (dpkg-dev), which needs file.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
