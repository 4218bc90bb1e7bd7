# Unpacks the zip ZIP into the folder INTO, emptied first: nothing from an
# earlier run may stand in for a file the zip lacks.
#
#   cmake -DZIP=PATH -DINTO=FOLDER -P unpack_zip.cmake
foreach(name ZIP INTO)
  if(NOT ${name})
    message(FATAL_ERROR "unpack_zip.cmake: -D${name}=... is missing")
  endif()
endforeach()
if(NOT EXISTS "${ZIP}")
  message(FATAL_ERROR "no package at ${ZIP}")
endif()
file(REMOVE_RECURSE "${INTO}")
file(MAKE_DIRECTORY "${INTO}")
file(ARCHIVE_EXTRACT INPUT "${ZIP}" DESTINATION "${INTO}")
message(STATUS "Unpacked ${ZIP} into ${INTO}")
