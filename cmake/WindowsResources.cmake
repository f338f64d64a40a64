# The version resource, the application manifest and the icon of each Windows executable, made
# from the project version. Included at the end of the top-level CMakeLists.txt, when
# every target exists.
enable_language(RC)

# vorlink_windows_resources(TARGET target DESCRIPTION text MANIFEST file)
function(vorlink_windows_resources)
  cmake_parse_arguments(R "" "TARGET;DESCRIPTION;MANIFEST" "" ${ARGN})
  if(NOT TARGET ${R_TARGET})
    return()
  endif()
  set(VORLINK_RC_NAME ${R_TARGET})
  set(VORLINK_RC_DESCRIPTION ${R_DESCRIPTION})
  set(VORLINK_RC_MANIFEST ${R_MANIFEST})
  set(VORLINK_RC_ICON ${PROJECT_SOURCE_DIR}/resources/windows/vorlink.ico)
  set(rc ${CMAKE_BINARY_DIR}/resources/${R_TARGET}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/resources/windows/version.rc.in ${rc} @ONLY)
  target_sources(${R_TARGET} PRIVATE ${rc})
  set_property(SOURCE ${rc} TARGET_DIRECTORY ${R_TARGET} APPEND PROPERTY OBJECT_DEPENDS ${R_MANIFEST} ${VORLINK_RC_ICON})
endfunction()

vorlink_windows_resources(TARGET vorlink-cli DESCRIPTION "Vorlink command line"
  MANIFEST ${PROJECT_SOURCE_DIR}/resources/windows/vorlink-cli.manifest)
vorlink_windows_resources(TARGET vorlink DESCRIPTION "Vorlink"
  MANIFEST ${PROJECT_SOURCE_DIR}/resources/windows/vorlink.manifest)
