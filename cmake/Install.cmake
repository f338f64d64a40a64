# What `cmake --install` puts on a Linux system, and the Debian package made of it
# (scripts/package deb). Included at the end of the top-level CMakeLists.txt, when every
# target exists. The package adds nothing at install time beyond these files: no users,
# groups, capabilities or services (README: "Installing on Linux").
include(GNUInstallDirs)

set(VORLINK_MAINTAINER "Vorlink developers <support@vorlink.example>")
# SOURCE_DATE_EPOCH, when set (scripts/package sets the last commit's time), makes these
# the same on every build of one commit.
string(TIMESTAMP VORLINK_RELEASE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP VORLINK_RELEASE_DATE_RFC2822 "%a, %d %b %Y %H:%M:%S +0000" UTC)

set(linux ${PROJECT_SOURCE_DIR}/resources/linux)
set(staged ${PROJECT_BINARY_DIR}/install)
set(share_vorlink ${CMAKE_INSTALL_DATADIR}/vorlink)
set(docs ${CMAKE_INSTALL_DATADIR}/doc/vorlink)

# The programs. vorlink-screenshots is a tool of this repository, not of the user.
set(programs vorlink-cli vorlink-sim)
if(TARGET vorlink)
  list(PREPEND programs vorlink)
endif()
install(TARGETS ${programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The catalogue of defaults (read until the user's folder holds one, copied there on the
# first save): the ten models' sections as the program writes them, each with the
# program folder, which is every model's default image folder. Written at install time,
# so that it names the folder the programs go to whatever prefix the install is given.
install(CODE "set(vorlink_bindir \"${CMAKE_INSTALL_BINDIR}\")
set(vorlink_catalogue \"${share_vorlink}/POSDevices.ini\")")
install(CODE [==[
  set(catalogue "")
  foreach(id RANGE 1 10)
    string(APPEND catalogue "[${id}]\r\nImageFolder=${CMAKE_INSTALL_PREFIX}/${vorlink_bindir}\r\n")
  endforeach()
  set(file "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${vorlink_catalogue}")
  message(STATUS "Installing: ${file}")
  file(WRITE "${file}" "${catalogue}")
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${file}")
]==])

# The desktop: entry, AppStream metainfo and icons (the program's own picture).
if(TARGET vorlink)
  install(FILES ${linux}/vorlink.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  # The AppStream id is the reverse of the project's mail domain (the about box's).
  configure_file(${linux}/vorlink.metainfo.xml.in ${staged}/example.vorlink.vorlink.metainfo.xml @ONLY)
  install(FILES ${staged}/example.vorlink.vorlink.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  foreach(size 16 22 24 32 48 64 128 256)
    install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/${size}x${size}/vorlink.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
  install(FILES ${PROJECT_SOURCE_DIR}/resources/svg/Program.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME vorlink.svg)
endif()

# Man pages from the programs' own --help, at build time.
find_program(HELP2MAN help2man)
if(HELP2MAN)
  set(summary_vorlink "update the software of Windows CE point-of-sale terminals (the wizard)")
  set(summary_vorlink-cli "update Windows CE point-of-sale terminals from the command line")
  set(summary_vorlink-sim "a simulated Windows CE point-of-sale terminal for training and tests")
  set(pages)
  foreach(program ${programs})
    set(includes ${linux}/man/${program}.h2m)
    set(commands OFF)
    if(NOT program STREQUAL "vorlink-sim")
      list(APPEND includes ${linux}/man/files.h2m)
    endif()
    if(program STREQUAL "vorlink-cli")
      set(commands ON)
    endif()
    set(page ${staged}/man/${program}.1.gz)
    add_custom_command(
      OUTPUT ${page}
      COMMAND ${CMAKE_COMMAND} -DHELP2MAN=${HELP2MAN} -DPROGRAM=$<TARGET_FILE:${program}>
              "-DSUMMARY=${summary_${program}}" "-DINCLUDES=${includes}" -DCOMMANDS=${commands}
              -DWORK=${staged}/man/work -DOUTPUT=${page} -P ${PROJECT_SOURCE_DIR}/cmake/ManPage.cmake
      DEPENDS ${program} ${includes} ${PROJECT_SOURCE_DIR}/cmake/ManPage.cmake
      COMMENT "Man page ${program}.1"
      VERBATIM)
    list(APPEND pages ${page})
  endforeach()
  add_custom_target(man_pages ALL DEPENDS ${pages})
  install(FILES ${pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  message(WARNING "help2man not found: no man pages (run scripts/deps)")
endif()

# What Debian wants of every package's documentation folder.
configure_file(${linux}/changelog.in ${staged}/changelog @ONLY)
add_custom_command(
  OUTPUT ${staged}/changelog.gz
  COMMAND gzip -9nkf ${staged}/changelog
  DEPENDS ${staged}/changelog
  VERBATIM)
add_custom_target(package_changelog ALL DEPENDS ${staged}/changelog.gz)
install(FILES ${staged}/changelog.gz ${linux}/copyright DESTINATION ${docs})

# The Debian package (scripts/package deb).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vorlink)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Vorlink developers")
set(CPACK_PACKAGE_CONTACT ${VORLINK_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "update the software of Windows CE point-of-sale terminals")
# The synopsis is the summary above; CPack indents these lines and marks the empty one.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "A wizard for service engineers that updates point-of-sale terminals running
Windows CE from a PC beside the terminal: the Windows CE image over the boot
loader's serial menu, BOOTME and TFTP; the boot loader and the power board's
firmware over a framed serial command protocol. Its texts are Russian.

The package holds the wizard (vorlink), the same tasks on the command line
(vorlink-cli) and a simulated terminal for training and tests (vorlink-sim).")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
