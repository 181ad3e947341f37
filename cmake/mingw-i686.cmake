# Toolchain: 32-bit Windows (i686-w64-mingw32), tests under 32-bit Wine
# (package wine32) where it is installed.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(TIVEL_MINGW_TARGET i686-w64-mingw32)
set(TIVEL_WINE /usr/lib/wine/wine)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
