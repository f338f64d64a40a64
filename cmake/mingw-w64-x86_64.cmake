# Cross-build for 64-bit Windows with mingw-w64 (Debian: apt-get install mingw-w64).
# The -posix compilers give std::thread and std::mutex; the runtime is linked in
# statically, so the .exe files run on a bare Windows (and under wine) with no DLLs of ours.
# Tests run under wine: see wine-run.sh, which keeps a prefix of its own in the build folder.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VORLINK_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VORLINK_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VORLINK_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${VORLINK_MINGW_TRIPLET}-windres)

# The static Qt of scripts/qt-windows (VORLINK_QT_PREFIX, kept in the cache): a root of
# its own, as the package mode ONLY re-roots CMAKE_PREFIX_PATH under the mingw sysroot.
# Qt finds the host's moc, rcc and uic through the QT_HOST_PATH it was built with.
if(NOT VORLINK_QT_PREFIX AND DEFINED ENV{VORLINK_QT_PREFIX})
  set(VORLINK_QT_PREFIX $ENV{VORLINK_QT_PREFIX})
endif()
set(VORLINK_QT_PREFIX "${VORLINK_QT_PREFIX}" CACHE PATH "the static Qt for Windows (scripts/qt-windows)")
set(CMAKE_FIND_ROOT_PATH /usr/${VORLINK_MINGW_TRIPLET} ${VORLINK_QT_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Windows 7 is the oldest system the program is built for. mingw's own stdio: C99 printf
# formats (%zu, %lld) and vsnprintf's C99 result, which Format relies on (the C runtime's
# own gives -1 on truncation).
set(CMAKE_CXX_FLAGS_INIT "-D_WIN32_WINNT=0x0601 -DWINVER=0x0601 -D__USE_MINGW_ANSI_STDIO=1")

# ctest and gtest_discover_tests run the test programs through wine, in a prefix under
# the build folder (try_compile projects read this file too; they never run anything).
if(NOT VORLINK_WINEPREFIX)
  set(VORLINK_WINEPREFIX ${CMAKE_BINARY_DIR}/wine)
endif()
set(VORLINK_WINEPREFIX ${VORLINK_WINEPREFIX} CACHE PATH "wine prefix for the test runs")
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${VORLINK_WINEPREFIX})
