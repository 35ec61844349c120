# What `cmake --install` lays out under the prefix, as a desktop program is installed, and the
# Debian package made from the same rules (`cpack -G DEB`).

# The command users and the desktop entry start, and the program it starts.
install(TARGETS ipstatus RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS ipstatus_program RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR})
# The pictures and translation tables the program reads; the scripts that draw the pictures and
# the source tree's own hidden files stay behind.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/resources/ DESTINATION ${IPSTATUS_DATA_INSTALL_DIR}
  PATTERN "*.sh" EXCLUDE PATTERN ".*" EXCLUDE)
# The menu entry, which also serves as the login entry (copied to ~/.config/autostart/).
install(FILES ${CMAKE_SOURCE_DIR}/data/ipstatus.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/data/ipstatus.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

set(IPSTATUS_PACKAGE_MAINTAINER "ipstatus maintainers <ipstatus@localhost>"
  CACHE STRING "Maintainer named in the Debian package")

set(CPACK_PACKAGE_NAME ipstatus)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "network address in the desktop's status area")
# Debian wants the lines of the long description under 80 characters.
set(CPACK_PACKAGE_DESCRIPTION
  "ipstatus shows the computer's network address as the label of a status item:\n\
the local address, the addresses of all interfaces, or the public address\n\
with its country flag. The label follows the network as it changes.")
set(CPACK_PACKAGE_CONTACT ${IPSTATUS_PACKAGE_MAINTAINER})
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the program links come from dpkg-shlibdeps (the starting command needs libc at
# most). A library the program loads only when it first needs it, as it does the HTTP stack, is
# invisible to that tool: it is named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4")
include(CPack)
