# CPack post-build script: the finished package goes to CPACK_KS_DIST_DIRECTORY.
file(COPY ${CPACK_PACKAGE_FILES} DESTINATION "${CPACK_KS_DIST_DIRECTORY}")
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(name "${package}" NAME)
  message(STATUS "Package: ${CPACK_KS_DIST_DIRECTORY}/${name}")
endforeach()
