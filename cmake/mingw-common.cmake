# Cross build for Windows with mingw-w64 (the posix threads variant), run
# under Wine. Included by the per-architecture toolchain files, which set
# TIVEL_MINGW_TARGET (the compiler's target triple) and TIVEL_WINE (the Wine
# loader for that architecture).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${TIVEL_MINGW_TARGET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TIVEL_MINGW_TARGET}-g++-posix)
set(CMAKE_RC_COMPILER ${TIVEL_MINGW_TARGET}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${TIVEL_MINGW_TARGET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Keeps the build machine's own packages (its Linux GoogleTest) out.
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The C++ runtime and winpthread linked in, so that the DLL and the test
# programs import system DLLs only.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_CROSSCOMPILING_EMULATOR ${TIVEL_WINE})
