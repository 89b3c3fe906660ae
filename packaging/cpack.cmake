# Packages of what `cmake --install` installs: a .tar.gz everywhere, and a .deb on Linux.
#   cmake --build build --target package        or        cd build && cpack -G DEB
set(CPACK_PACKAGE_NAME quillow)
set(CPACK_PACKAGE_VENDOR "quillow")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Drive a web browser from other programs, one JSON result per run")
set(CPACK_PACKAGE_DESCRIPTION "quillow is a command-line tool through which other programs drive a web \
browser: one action per run, one compact JSON value on standard output, a fixed exit status per \
kind of failure. On Linux it drives quillow-sim, a simulated browser for testing such programs.")
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_PACKAGE_CONTACT "quillow maintainers <quillow@localhost>" CACHE STRING "Maintainer named in the packages")
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/" "\\\\.swp$")

if(APPLE)
  set(CPACK_GENERATOR TGZ)
else()
  set(CPACK_GENERATOR TGZ DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  # The shared libraries come from dpkg-shlibdeps (libc6, and FreeType, HarfBuzz and libpng
  # through the render module); the font is data, which it cannot see.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-material-design-icons-iconfont")
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "jq")
endif()

include(CPack)
