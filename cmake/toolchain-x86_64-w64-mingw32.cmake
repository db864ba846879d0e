# Cross-building for 64-bit Windows with Debian's mingw-w64 (the POSIX thread model, so the
# standard library's threads work). ZELKMIRL_WINDOWS_PREFIX is where ./windows.sh installed the
# libraries built for Windows; their pkg-config files are the only ones looked at.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ZELKMIRL_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZELKMIRL_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZELKMIRL_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${ZELKMIRL_MINGW}-windres)

set(ZELKMIRL_WINDOWS_PREFIX "$ENV{ZELKMIRL_WINDOWS_PREFIX}" CACHE PATH
    "The libraries built for Windows (include/, lib/)")
set(CMAKE_FIND_ROOT_PATH /usr/${ZELKMIRL_MINGW} ${ZELKMIRL_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
if(ZELKMIRL_WINDOWS_PREFIX)
  set(ENV{PKG_CONFIG_LIBDIR}
      "${ZELKMIRL_WINDOWS_PREFIX}/lib/pkgconfig:/usr/${ZELKMIRL_MINGW}/lib/pkgconfig")
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
endif()
