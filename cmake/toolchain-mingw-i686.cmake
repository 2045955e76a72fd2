# Cross-build for 32-bit Windows with mingw-w64 (Debian: g++-mingw-w64-i686).
# The posix thread model gives std::thread and std::mutex; the runtime is
# linked statically so the DLLs and test programs need no mingw DLLs beside
# them. Test programs run under Wine through cmake/wine-run.sh.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(QUENLATRO_MINGW_PREFIX i686-w64-mingw32 CACHE STRING "mingw-w64 tool prefix")
set(CMAKE_C_COMPILER ${QUENLATRO_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUENLATRO_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${QUENLATRO_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QUENLATRO_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# -static links libgcc, libstdc++ and winpthread into each module, so every
# DLL and program depends only on system DLLs and the project's own DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# One private Wine prefix per build directory, unless WINEPREFIX is set.
set(CMAKE_CROSSCOMPILING_EMULATOR
    ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh --prefix ${CMAKE_BINARY_DIR}/wineprefix)
