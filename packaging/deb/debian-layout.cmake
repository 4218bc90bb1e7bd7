# CPack pre-build script: the staged tree as Debian wants it beyond the install
# rules. Manual pages are gzipped at the highest level without a time stamp,
# usr/share/doc/PACKAGE gets the copyright and a changelog, every directory is
# 0755 whatever the umask.
set(usr "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(readable OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

file(GLOB_RECURSE pages "${usr}/share/man/*.[1-9]")
foreach(page IN LISTS pages)
  execute_process(COMMAND gzip -9nf "${page}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()

set(doc "${usr}/share/doc/${CPACK_PACKAGE_NAME}")
file(MAKE_DIRECTORY "${doc}")
file(COPY "${CPACK_KS_DEBIAN_FILES}/copyright" DESTINATION "${doc}" FILE_PERMISSIONS ${readable})
# The entry is dated when the package is made (or at SOURCE_DATE_EPOCH).
string(TIMESTAMP KS_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file("${CPACK_KS_DEBIAN_FILES}/changelog.in" "${doc}/changelog" @ONLY FILE_PERMISSIONS ${readable})
execute_process(COMMAND gzip -9nf "${doc}/changelog" COMMAND_ERROR_IS_FATAL ANY)

file(CHMOD_RECURSE "${CPACK_TEMPORARY_INSTALL_DIRECTORY}" DIRECTORY_PERMISSIONS
     OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
