# Toolchain of the handheld build: MIPS32 little-endian Linux, cross-compiled.
#   cmake -S . -B build-mipsel -DCMAKE_TOOLCHAIN_FILE=cmake/mipsel-linux.cmake
# The defaults use Debian's g++-mipsel-linux-gnu and the sysroot that scripts/sysroot
# makes; a handheld SDK names its own with -DORVISTA_CROSS_PREFIX=/sdk/bin/mipsel-linux-
# and -DORVISTA_SYSROOT=/sdk/sysroot. Tests run under qemu-mipsel (ORVISTA_EMULATOR,
# empty for none).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR mipsel)

set(ORVISTA_CROSS_PREFIX "mipsel-linux-gnu-" CACHE STRING
  "Prefix of the cross tools, with their directory when they are not on PATH")
set(ORVISTA_SYSROOT "${CMAKE_CURRENT_LIST_DIR}/../build-mipsel-sysroot" CACHE PATH
  "Root holding the target's libraries and headers")
set(ORVISTA_MULTIARCH "mipsel-linux-gnu" CACHE STRING
  "Library subdirectory of the sysroot (Debian multiarch name; empty for plain lib/)")
set(ORVISTA_EMULATOR "qemu-mipsel" CACHE STRING
  "User-mode emulator that runs target programs on the build machine; empty for none")
get_filename_component(ORVISTA_SYSROOT "${ORVISTA_SYSROOT}" ABSOLUTE)
# The checks CMake compiles in scratch projects see the same choices.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES
  ORVISTA_CROSS_PREFIX ORVISTA_SYSROOT ORVISTA_MULTIARCH ORVISTA_EMULATOR)

set(CMAKE_C_COMPILER "${ORVISTA_CROSS_PREFIX}gcc")
set(CMAKE_CXX_COMPILER "${ORVISTA_CROSS_PREFIX}g++")

set(CMAKE_SYSROOT "${ORVISTA_SYSROOT}")
set(CMAKE_FIND_ROOT_PATH "${ORVISTA_SYSROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)  # build tools (pkg-config) are the host's
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
if(ORVISTA_MULTIARCH)
  set(CMAKE_LIBRARY_ARCHITECTURE "${ORVISTA_MULTIARCH}")
endif()

# pkg-config reads only the target's .pc files and puts the sysroot before their paths.
set(_orvista_libdirs "${ORVISTA_SYSROOT}/usr/lib" "${ORVISTA_SYSROOT}/lib")
if(ORVISTA_MULTIARCH)
  list(PREPEND _orvista_libdirs
    "${ORVISTA_SYSROOT}/usr/lib/${ORVISTA_MULTIARCH}" "${ORVISTA_SYSROOT}/lib/${ORVISTA_MULTIARCH}")
endif()
set(_orvista_pc "")
foreach(d ${_orvista_libdirs})
  list(APPEND _orvista_pc "${d}/pkgconfig")
endforeach()
list(APPEND _orvista_pc "${ORVISTA_SYSROOT}/usr/share/pkgconfig")
string(REPLACE ";" ":" _orvista_pc "${_orvista_pc}")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${ORVISTA_SYSROOT}")
set(ENV{PKG_CONFIG_LIBDIR} "${_orvista_pc}")
unset(ENV{PKG_CONFIG_PATH})

# The libraries the program links need others in turn (X11, ALSA, ICU...): the linker
# finds those in the sysroot's library directories. Each flag is quoted, since flag
# strings are split at spaces and the sysroot's path may hold some.
foreach(d ${_orvista_libdirs})
  string(APPEND CMAKE_EXE_LINKER_FLAGS_INIT " \"-Wl,-rpath-link,${d}\"")
  string(APPEND CMAKE_SHARED_LINKER_FLAGS_INIT " \"-Wl,-rpath-link,${d}\"")
endforeach()

# Tests run the target's programs through the emulator, which resolves the program's
# interpreter and libraries in the sysroot.
if(ORVISTA_EMULATOR)
  find_program(_orvista_emulator_path NAMES "${ORVISTA_EMULATOR}" NO_CACHE)
  if(_orvista_emulator_path)
    set(CMAKE_CROSSCOMPILING_EMULATOR "${_orvista_emulator_path};-L;${ORVISTA_SYSROOT}")
  else()
    message(WARNING "${ORVISTA_EMULATOR} not found: the tests cannot run on this machine")
  endif()
endif()
