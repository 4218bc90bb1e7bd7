# The Debian package of sievra: the program and its manual page, from the
# install rules of cli/ (component "sievra"). `cmake --workflow --preset deb`
# builds it from a Release tree and leaves dist/sievra_VERSION_ARCH.deb.

set(KS_PACKAGE_MAINTAINER "KorvelSievra maintainers <sievra@korvel.example>"
    CACHE STRING "Maintainer field of the Debian package (name <address>)")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sievra)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "remove from a list every line that stands in another list")
# Wrapped by hand; an empty line starts a new paragraph.
set(CPACK_PACKAGE_DESCRIPTION [[
sievra writes every line of an original list that is not the same text
as some line of a removal list, in the original order. It streams: the
original can be of any size, and memory grows with the removal list only.

Each file is read in its own encoding (UTF-8, UTF-16 with a byte-order
mark, or a legacy encoding such as GBK named by --encoding), and a line
ends at LF with or without a CR before it, so files from Windows and Unix
match alike. With --crlf and a raw mode (--code-page=N) it gives exactly
what the KorvelSievraV3 window appends to an empty result box.]])
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KS_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends from the libraries the binary really links (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)

# Only the program's own files, whatever else the tree may install.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};sievra;/")

# After staging: what Debian asks beyond the install rules. After packaging:
# a copy into dist/ (the test packages elsewhere, and sets this to its own).
set(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/debian-layout.cmake")
set(CPACK_POST_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/copy-to-dist.cmake")
set(CPACK_KS_DEBIAN_FILES "${CMAKE_CURRENT_LIST_DIR}")
set(CPACK_KS_DIST_DIRECTORY "${CMAKE_SOURCE_DIR}/dist")

include(CPack)
