# The Debian package: `cpack -G DEB` in a build tree (scripts/package does
# it) writes loopclient_<version>_<arch>.deb from the install rules.

set(LOOPCLIENT_MAINTAINER "Quorvel Loop Client Maintainers <loopclient@quorvel.example>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "configuration client for an inductive-loop vehicle detector")

if(UNIX AND NOT APPLE)
  # Debian wants a copyright file and a changelog in the package's doc folder.
  set(_docdir ${CMAKE_INSTALL_DATADIR}/doc/loopclient)
  # The changelog entry carries the release date, not the build's.
  execute_process(COMMAND date -u -R -d "${LOOPCLIENT_RELEASE_DATE}"
                  OUTPUT_VARIABLE _changelog_date OUTPUT_STRIP_TRAILING_WHITESPACE)
  configure_file(${CMAKE_SOURCE_DIR}/dist/debian/changelog.in
                 ${CMAKE_BINARY_DIR}/dist/changelog @ONLY)
  # gzip -n: no name or time stamp inside, so the same sources give the
  # same package.
  find_program(GZIP_PROGRAM gzip)
  if(GZIP_PROGRAM)
    add_custom_command(
      OUTPUT ${CMAKE_BINARY_DIR}/dist/changelog.gz
      COMMAND ${GZIP_PROGRAM} -9nc ${CMAKE_BINARY_DIR}/dist/changelog > ${CMAKE_BINARY_DIR}/dist/changelog.gz
      DEPENDS ${CMAKE_BINARY_DIR}/dist/changelog
      VERBATIM)
    add_custom_target(loopclient_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/dist/changelog.gz)
    install(FILES ${CMAKE_BINARY_DIR}/dist/changelog.gz DESTINATION ${_docdir})
  endif()
  install(FILES ${CMAKE_SOURCE_DIR}/dist/debian/copyright DESTINATION ${_docdir})

  # The manual page is the client's own --help and --version, so it cannot
  # drift from them.
  find_program(HELP2MAN_PROGRAM help2man)
  if(HELP2MAN_PROGRAM AND GZIP_PROGRAM)
    set(_man ${CMAKE_BINARY_DIR}/dist/loopclient.1)
    add_custom_command(
      OUTPUT ${_man}.gz
      COMMAND ${HELP2MAN_PROGRAM} --no-info --section=1
              "--name=${CPACK_PACKAGE_DESCRIPTION_SUMMARY}"
              --include=${CMAKE_SOURCE_DIR}/dist/loopclient.h2m
              --output=${_man} $<TARGET_FILE:loopclient>
      COMMAND ${GZIP_PROGRAM} -9nf ${_man}
      DEPENDS loopclient ${CMAKE_SOURCE_DIR}/dist/loopclient.h2m
      VERBATIM)
    add_custom_target(loopclient_manpage ALL DEPENDS ${_man}.gz)
    install(FILES ${_man}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endif()

set(CPACK_PACKAGE_NAME loopclient)
set(CPACK_PACKAGE_VENDOR Quorvel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION
"A desktop client for an eight-channel inductive-loop vehicle detector,
connected over one serial line. It reads and writes the parameters of the
four loop pairs and the general detector parameters, reads the firmware
version and the loop frequencies, shows up to eight loop waveforms live and
saves them to text files, and logs the detector's event frames.

The serial port is opened as the user who runs the client: on Debian that
user must be in the dialout group (adduser USER dialout, then log in again).")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${LOOPCLIENT_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the binary links come from dpkg-shlibdeps. The X11 platform
# plugin that opens the window ships in libqt6gui6 itself, so it comes along.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
if(UNIX AND NOT APPLE)
  set(CPACK_GENERATOR DEB)
endif()
include(CPack)
