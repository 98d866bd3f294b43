# Cross build for Windows x86-64 with Debian's MinGW-w64 (posix threads, so
# std::thread and std::jthread work). The dependencies come from the
# prefixes that tools/build-windows.sh makes (one per group of libraries):
# pass them as ORV_WIN_PREFIX, a CMake list.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ORV_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ORV_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ORV_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${ORV_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${ORV_MINGW_TRIPLET}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${ORV_MINGW_TRIPLET}-gcc-ranlib-posix CACHE FILEPATH "")

set(ORV_WIN_PREFIX "" CACHE STRING "Prefixes holding the cross-built dependencies (a list)")
# The variable must reach try_compile projects too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ORV_WIN_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${ORV_MINGW_TRIPLET} ${ORV_WIN_PREFIX})
set(CMAKE_PREFIX_PATH ${ORV_WIN_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config must see the prefixes' .pc files (and those of Debian's MinGW
# packages, zlib's) only, never the build machine's.
set(orv_pc_dirs /usr/${ORV_MINGW_TRIPLET}/lib/pkgconfig)
foreach(p IN LISTS ORV_WIN_PREFIX)
  list(PREPEND orv_pc_dirs ${p}/lib/pkgconfig ${p}/share/pkgconfig)
endforeach()
string(REPLACE ";" ":" orv_pc_dirs "${orv_pc_dirs}")
set(ENV{PKG_CONFIG_LIBDIR} "${orv_pc_dirs}")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
# The prefix may have been made elsewhere and copied (the dependency cache):
# each .pc file's prefix is taken from where the file is.
set(PKG_CONFIG_ARGN --define-prefix)

# The prefixes hold static libraries only.
set(ORV_STATIC_DEPS ON CACHE BOOL "Dependencies are static libraries")

# No MinGW runtime DLL beside the executable: everything linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
