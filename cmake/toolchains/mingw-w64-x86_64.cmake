# Cross build for 64-bit Windows with Debian's MinGW-w64 compilers (the
# POSIX-thread flavour, which has std::thread and std::mutex). The
# dependencies that Windows lacks are looked up in PLM3D_MINGW_PREFIX, where
# .ci/mingw-deps installs them; programs built here run under wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(PLM3D_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${PLM3D_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PLM3D_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${PLM3D_MINGW_TRIPLE}-windres)

if(NOT PLM3D_MINGW_PREFIX)
  if(DEFINED ENV{PLM3D_MINGW_PREFIX})
    set(PLM3D_MINGW_PREFIX "$ENV{PLM3D_MINGW_PREFIX}")
  else()
    set(PLM3D_MINGW_PREFIX "$ENV{HOME}/.cache/plm3d/mingw/prefix")
  endif()
endif()
set(PLM3D_MINGW_PREFIX "${PLM3D_MINGW_PREFIX}" CACHE PATH "Where the cross-built dependencies are installed")
# Try-compile projects see the same prefix.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PLM3D_MINGW_PREFIX)

# The dependency prefix is added to the prefixes the project is given
# (-DCMAKE_PREFIX_PATH), never put in their place: a project cross-built
# against an installed copy of these libraries names its prefix as it would
# elsewhere. Finding is confined to the roots below, so each given prefix is
# a root as well (a prefix under a root is searched as it is).
list(APPEND CMAKE_PREFIX_PATH ${PLM3D_MINGW_PREFIX})
list(REMOVE_DUPLICATES CMAKE_PREFIX_PATH)
set(CMAKE_FIND_ROOT_PATH /usr/${PLM3D_MINGW_TRIPLE} ${CMAKE_PREFIX_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config answers from the prefix only, never from the build machine.
set(ENV{PKG_CONFIG_LIBDIR} "${PLM3D_MINGW_PREFIX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

find_program(PLM3D_WINE NAMES wine64 wine)
if(PLM3D_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PLM3D_WINE})
endif()
