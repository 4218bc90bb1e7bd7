# Gives a Windows program its version resource, the details Windows shows in
# the file's properties. Everything but the description and the maker comes
# from project(): the version is set in one place.
#
#   korvel_version_resource(TARGET "what the program does")

# The maker, the same for every program of the project. ASCII only (see
# version.rc.in).
set(KS_COMPANY_NAME "Korvel")
set(KS_LEGAL_COPYRIGHT "Copyright (C) 2026 Korvel")

function(korvel_version_resource target description)
  set(KS_FILE_DESCRIPTION "${description}")
  get_target_property(KS_INTERNAL_NAME ${target} OUTPUT_NAME)
  if(NOT KS_INTERNAL_NAME)
    set(KS_INTERNAL_NAME ${target})
  endif()
  set(KS_ORIGINAL_FILENAME "${KS_INTERNAL_NAME}${CMAKE_EXECUTABLE_SUFFIX}")
  set(tweak 0)
  if(NOT "${PROJECT_VERSION_TWEAK}" STREQUAL "")
    set(tweak ${PROJECT_VERSION_TWEAK})
  endif()
  set(KS_VERSION_NUMBERS "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},${tweak}")
  set(rc "${CMAKE_CURRENT_BINARY_DIR}/generated/${target}_version.rc")
  configure_file("${PROJECT_SOURCE_DIR}/cmake/version.rc.in" "${rc}" @ONLY)
  target_sources(${target} PRIVATE "${rc}")
endfunction()
