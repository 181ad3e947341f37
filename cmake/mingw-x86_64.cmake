# Toolchain: 64-bit Windows (x86_64-w64-mingw32), tests under wine64.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TIVEL_MINGW_TARGET x86_64-w64-mingw32)
set(TIVEL_WINE /usr/lib/wine/wine64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
