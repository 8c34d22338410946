# Cross-compiling for 64-bit Windows with MinGW-w64 (the POSIX thread model, for std::thread).
# The dependencies come from $VARN_DEPS_PREFIX/windows (tools/bootstrap --windows); programs built
# here run under wine through tools/wine-run.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

if(NOT VARN_DEPS_ROOT)
    include("${CMAKE_CURRENT_LIST_DIR}/VarnDepsPrefix.cmake")
    set(VARN_DEPS_ROOT "${VARN_DEPS_PREFIX_DIR}/windows")
endif()
set(VARN_DEPS_ROOT "${VARN_DEPS_ROOT}" CACHE PATH "Where the Windows dependencies are installed")
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 "${VARN_DEPS_ROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} "${VARN_DEPS_ROOT}/lib/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../tools/wine-run")
