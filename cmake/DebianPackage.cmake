# make package: a Debian package of the program as configured (the board
# name is built in), with the manual page, the README and the copyright
# file. Built with CPack's DEB generator; the shared libraries the program
# needs are found by dpkg-shlibdeps and become its dependencies.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME talvek)
# As the program itself names its version.
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "Tessaly Software <talvek@tessaly.invalid>")
set(CPACK_PACKAGE_VENDOR "Tessaly Software")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A build for another machine (make package ARCH=arm64) is packaged for it;
# dpkg-shlibdeps finds that machine's libraries where Debian installs them
# for it (libc6:arm64 and the like, tools/install-packages arm).
if(TALVEK_DEBIAN_ARCHITECTURE)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${TALVEK_DEBIAN_ARCHITECTURE})
endif()
# The armhf package refuses, before it installs anything, an ARMv6
# processor, which cannot run it, and names the program that can.
if(TALVEK_DEBIAN_ARCHITECTURE STREQUAL "armhf")
  configure_file(${PROJECT_SOURCE_DIR}/packaging/armhf/preinst.in ${CMAKE_BINARY_DIR}/debian/preinst @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                                  WORLD_EXECUTE)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/debian/preinst)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
endif()
# The programs stripped, as Debian ships them.
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "bulletin of the callers who dropped carrier, for a WILDCAT! BBS 3.00 board")
# The summary above is the description's first line; this is the rest.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "talvek reads the board's log, picks out every caller whose modem connection\n"
    "was lost, and writes a display file in code page 437 for the board to show\n"
    "its callers. talvek-view shows such a file as the callers see it, at the\n"
    "terminal or as a web page. talvek --board-name NAME --output FILE writes\n"
    "a copy of the program that carries another board name.\n"
    "Board name built in: ${TALVEK_BOARD_NAME}")
string(REPLACE ";" "" CPACK_DEBIAN_PACKAGE_DESCRIPTION "${CPACK_DEBIAN_PACKAGE_DESCRIPTION}")
# lintian's notes on this package, each with its reason, in the package
# alone (make install leaves them out).
install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides DESTINATION share/lintian/overrides RENAME talvek
        COMPONENT debian EXCLUDE_FROM_ALL)
set(CPACK_COMPONENTS_ALL Unspecified debian)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
include(CPack)
