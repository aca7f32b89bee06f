# Cross build for 32-bit Windows with Debian's MinGW-w64 toolchain (g++-mingw-w64-i686).
#   cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake
# scripts/build-windows.sh does this, and runs the Win32 tests under Wine with --test.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(XPM_MINGW_PREFIX i686-w64-mingw32)
# The win32 thread model: the runtimes call Windows' own thread functions, as Windows XP has them,
# and no winpthread comes along (the posix model's winpthread imports GetTickCount64, which XP lacks).
set(CMAKE_C_COMPILER ${XPM_MINGW_PREFIX}-gcc-win32)
set(CMAKE_CXX_COMPILER ${XPM_MINGW_PREFIX}-g++-win32)
set(CMAKE_RC_COMPILER ${XPM_MINGW_PREFIX}-windres)
set(CMAKE_DLLTOOL ${XPM_MINGW_PREFIX}-dlltool)
set(CMAKE_OBJDUMP ${XPM_MINGW_PREFIX}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${XPM_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# ctest runs the Win32 programs through Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
