# Packages of what `cmake --install` installs: a .tar.gz everywhere, and a .deb on Linux.
#   cmake --build build --target package        or        cd build && cpack -G DEB
# The .deb needs a maintainer: configure with
#   -DCPACK_PACKAGE_CONTACT="Your Name <you@example.org>"
# or give it to cpack alone: cpack -G DEB -D CPACK_PACKAGE_CONTACT="Your Name <you@example.org>".
set(CPACK_PACKAGE_NAME quillow)
set(CPACK_PACKAGE_VENDOR "the quillow authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Drive a web browser from other programs, one JSON result per run")
# Lines of at most 80 characters, as Debian's control files want them.
set(CPACK_PACKAGE_DESCRIPTION [=[
quillow is a command-line tool through which other programs drive a web
browser: one action per run, one compact JSON value on standard output, a
fixed exit status per kind of failure. On Linux it drives the user's
Firefox through the desktop's accessibility bus, and quillow-sim, a simulated
browser for testing such programs.]=])
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_CONTACT "" CACHE STRING
  "The packages' maintainer, as 'Name <address>'; the .deb cannot be made without one")
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR TGZ)
# The name the Homebrew formula's url expects.
set(CPACK_SOURCE_PACKAGE_FILE_NAME quillow-${PROJECT_VERSION})
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/" "\\\\.swp$")

if(APPLE)
  set(CPACK_GENERATOR TGZ)
else()
  set(CPACK_GENERATOR TGZ DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  # Debian's revision of the package, below the project version: quillow's own changes are in
  # the changelog, the package's in changelog.Debian.
  set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  # The font is data, which no dependency scan can see; packaging/debian/prepare.cmake adds the
  # shared libraries.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-material-design-icons-iconfont")
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "jq")
  set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/debian/prepare.cmake)
  # What that script needs to know about the installation and the sources.
  set(CPACK_QUILLOW_MANDIR ${CMAKE_INSTALL_MANDIR})
  set(CPACK_QUILLOW_DOCDIR ${CMAKE_INSTALL_DOCDIR})
  set(CPACK_QUILLOW_LICENSE ${QUILLOW_LICENSE})
  set(CPACK_QUILLOW_COPYRIGHT_TEMPLATE ${PROJECT_SOURCE_DIR}/packaging/debian/copyright.in)
endif()

include(CPack)
