# The client as a desktop application: its version header, the icon built
# into the window, and what `cmake --install` puts where a desktop looks for
# it (binary, menu entry, icon, AppStream metadata). The Debian package is
# made from the same install rules (cmake/package.cmake).

include(GNUInstallDirs)

# Names the desktop entry, the icon and the AppStream component alike.
set(LOOPCLIENT_APP_ID com.quorvel.loopclient)
# The date of the release named by project(VERSION); change them together.
set(LOOPCLIENT_RELEASE_DATE 2026-12-16)
set(LOOPCLIENT_HOMEPAGE "https://quorvel.example/loopclient" CACHE STRING
    "Home page named in the AppStream metadata; the screenshot is <home page>/window.png")

# The numbers of the Windows version resource.
string(REGEX MATCHALL "[0-9]+" _loop_v "${PROJECT_VERSION}.0.0")
list(GET _loop_v 0 LOOP_VERSION_MAJOR)
list(GET _loop_v 1 LOOP_VERSION_MINOR)
list(GET _loop_v 2 LOOP_VERSION_PATCH)
configure_file(${CMAKE_SOURCE_DIR}/cmake/loopclient_version.h.in
               ${CMAKE_BINARY_DIR}/generated/loopclient_version.h @ONLY)
target_include_directories(loopclient PRIVATE ${CMAKE_BINARY_DIR}/generated)
# The loop check names the client that kept a round.
target_include_directories(loopapp PRIVATE ${CMAKE_BINARY_DIR}/generated)

# The window's icon: the 256 px rendering, so that no SVG image plugin is
# needed at run time. dist/icons/loopclient-256.png is rendered from the
# SVG with `rsvg-convert -w 256 -h 256 loopclient.svg -o loopclient-256.png`.
set_target_properties(loopclient PROPERTIES AUTORCC ON)
target_sources(loopclient PRIVATE ${CMAKE_SOURCE_DIR}/dist/loopclient.qrc)

install(TARGETS loopclient RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

if(UNIX AND NOT APPLE)
  set(_dist ${CMAKE_SOURCE_DIR}/dist)
  configure_file(${_dist}/${LOOPCLIENT_APP_ID}.metainfo.xml.in
                 ${CMAKE_BINARY_DIR}/dist/${LOOPCLIENT_APP_ID}.metainfo.xml @ONLY)
  install(FILES ${_dist}/${LOOPCLIENT_APP_ID}.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${CMAKE_BINARY_DIR}/dist/${LOOPCLIENT_APP_ID}.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  install(FILES ${_dist}/icons/loopclient.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
          RENAME ${LOOPCLIENT_APP_ID}.svg)
  install(FILES ${_dist}/icons/loopclient-256.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps
          RENAME ${LOOPCLIENT_APP_ID}.png)
endif()
