# Run by cpack on the staged installation just before it packs (CPACK_PRE_BUILD_SCRIPTS). For the
# .deb it makes of that installation what Debian asks of a package, so that lintian finds nothing:
#  - the manual pages compressed with gzip -9n;
#  - in the documentation directory, the copyright file in Debian's machine-readable format in
#    place of LICENSE, CHANGELOG.md as changelog.gz, and the package's own changelog.Debian.gz
#    (with a lintian override for the one tag that assumes an upload to Debian);
#  - the zsh completion in /usr/share/zsh/vendor-completions, where Debian's zsh looks (its fpath
#    has no /usr/share/zsh/site-functions);
#  - the shared libraries in Depends, from dpkg-shlibdeps. CPack's own scan would find them as
#    well, but it also adds ldconfig calls for any shared object under /usr/lib, the render
#    module included, which is on no library search path.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

set(maintainer "${CPACK_DEBIAN_PACKAGE_MAINTAINER}")
if(NOT maintainer)
  set(maintainer "${CPACK_PACKAGE_CONTACT}")
endif()
if(NOT maintainer MATCHES "^[^<>]+ <[^<>@ ]+@[^<>@ ]+>$")
  message(FATAL_ERROR "The .deb needs its maintainer as 'Name <address>': "
    "-DCPACK_PACKAGE_CONTACT=\"Your Name <you@example.org>\" to cmake or to cpack "
    "(it is \"${maintainer}\").")
endif()

set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
set(usr "${root}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(doc "${usr}/${CPACK_QUILLOW_DOCDIR}")
set(version "${CPACK_PACKAGE_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}")

# Compresses the files in place as Debian wants: best compression, no name or time stamp inside.
function(gzip_for_debian)
  execute_process(COMMAND gzip -9nf -- ${ARGN} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip failed on ${ARGN}")
  endif()
endfunction()

set(zsh_upstream "${usr}/share/zsh/site-functions")
if(EXISTS "${zsh_upstream}/_quillow")
  file(MAKE_DIRECTORY "${usr}/share/zsh/vendor-completions")
  file(RENAME "${zsh_upstream}/_quillow" "${usr}/share/zsh/vendor-completions/_quillow")
  file(GLOB left "${zsh_upstream}/*")
  if(NOT left)
    file(REMOVE_RECURSE "${zsh_upstream}")
  endif()
endif()

file(GLOB_RECURSE pages LIST_DIRECTORIES false "${usr}/${CPACK_QUILLOW_MANDIR}/*")
list(FILTER pages EXCLUDE REGEX "\\.gz$")
if(pages)
  gzip_for_debian(${pages})
endif()

# The copyright file repeats LICENSE: its copyright line, and its text as the licence paragraph.
file(READ "${doc}/LICENSE" license)
if(NOT license MATCHES "Copyright \\(c\\) ([^\n]+)\n")
  message(FATAL_ERROR "no copyright line in LICENSE")
endif()
set(COPYRIGHT "${CMAKE_MATCH_1}")
string(FIND "${license}" "Permission" start)
string(SUBSTRING "${license}" ${start} -1 text)
string(STRIP "${text}" text)
string(REPLACE "\n\n" "\n.\n" text "${text}")
string(REPLACE "\n" "\n " LICENSE_TEXT " ${text}")
set(SPDX "${CPACK_QUILLOW_LICENSE}")
configure_file("${CPACK_QUILLOW_COPYRIGHT_TEMPLATE}" "${doc}/copyright" @ONLY)
file(REMOVE "${doc}/LICENSE")

file(RENAME "${doc}/CHANGELOG.md" "${doc}/changelog")
string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE "${doc}/changelog.Debian"
  "${CPACK_PACKAGE_NAME} (${version}) unstable; urgency=medium\n\n"
  "  * quillow ${CPACK_PACKAGE_VERSION}, packaged with CPack; its changes are in changelog.gz.\n\n"
  " -- ${maintainer}  ${date}\n")
gzip_for_debian("${doc}/changelog" "${doc}/changelog.Debian")
# Lintian takes a package whose changelog.Debian starts at revision 1 for a first upload to Debian,
# which closes the bug that announced it; this package is made for installing directly.
file(WRITE "${usr}/share/lintian/overrides/${CPACK_PACKAGE_NAME}"
  "# Not uploaded to Debian: there is no announcement (ITP) bug to close.\n"
  "initial-upload-closes-no-bugs\n")

file(GLOB_RECURSE files LIST_DIRECTORIES false "${root}/*")
set(binaries)
foreach(file IN LISTS files)
  if(NOT IS_SYMLINK "${file}")
    file(READ "${file}" magic LIMIT 4 HEX)
    if(magic STREQUAL "7f454c46")
      list(APPEND binaries "${file}")
    endif()
  endif()
endforeach()
if(binaries)
  # dpkg-shlibdeps wants to run in a source package: an empty debian/control stands for one.
  set(scratch "${CPACK_TOPLEVEL_DIRECTORY}/shlibdeps")
  file(REMOVE_RECURSE "${scratch}")
  file(WRITE "${scratch}/debian/control" "")
  execute_process(COMMAND dpkg-shlibdeps -O ${binaries}
    WORKING_DIRECTORY "${scratch}"
    OUTPUT_VARIABLE shlibs
    RESULT_VARIABLE failed)
  file(REMOVE_RECURSE "${scratch}")
  if(failed OR NOT shlibs MATCHES "shlibs:Depends=([^\n]+)")
    message(FATAL_ERROR "dpkg-shlibdeps found no dependencies for ${binaries}")
  endif()
  if(CPACK_DEBIAN_PACKAGE_DEPENDS)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CPACK_DEBIAN_PACKAGE_DEPENDS}, ${CMAKE_MATCH_1}")
  else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CMAKE_MATCH_1}")
  endif()
endif()
