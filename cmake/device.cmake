# What the two handheld toolchain files share: static programs on the lean libraries
# that scripts/lean-libs builds (-DORVISTA_SYSROOT=<that folder>), found by their .pc
# files alone, and tests run through a user-mode emulator. Included by mipsel-r2.cmake
# and mipsel-r1.cmake after they name the compilers and ORVISTA_ARCH_FLAGS.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR mipsel)
set(ORVISTA_DEVICE ON)

set(ORVISTA_SYSROOT "" CACHE PATH "The lean libraries (the folder scripts/lean-libs prints)")
if(NOT ORVISTA_SYSROOT)
  message(FATAL_ERROR "name the lean libraries: -DORVISTA_SYSROOT=$(bash scripts/lean-libs TARGET)")
endif()
get_filename_component(ORVISTA_SYSROOT "${ORVISTA_SYSROOT}" ABSOLUTE)
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ORVISTA_SYSROOT ORVISTA_EMULATOR ORVISTA_ARCH_FLAGS)

# The compiler keeps its own C library; every other library and header comes from the
# lean folder.
set(CMAKE_FIND_ROOT_PATH "${ORVISTA_SYSROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} "${ORVISTA_SYSROOT}/lib/pkgconfig")
unset(ENV{PKG_CONFIG_PATH})
unset(ENV{PKG_CONFIG_SYSROOT_DIR})

# Small code, unused sections dropped, one static program.
# (The checkout's and the libraries' paths are mapped away in CMakeLists.txt.)
set(_orvista_c "${ORVISTA_ARCH_FLAGS} -ffunction-sections -fdata-sections")
set(CMAKE_C_FLAGS_INIT "${_orvista_c}")
set(CMAKE_CXX_FLAGS_INIT "${_orvista_c}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${ORVISTA_ARCH_FLAGS} -static -Wl,--gc-sections -Wl,--build-id=none")
set(CMAKE_C_FLAGS_MINSIZEREL_INIT "-Os -DNDEBUG")
set(CMAKE_CXX_FLAGS_MINSIZEREL_INIT "-Os -DNDEBUG")

# Tests run the static programs through the emulator (ORVISTA_EMULATOR, words split at
# semicolons; empty for none).
if(ORVISTA_EMULATOR)
  list(GET ORVISTA_EMULATOR 0 _orvista_emu)
  find_program(_orvista_emulator_path NAMES "${_orvista_emu}" NO_CACHE)
  if(_orvista_emulator_path)
    set(CMAKE_CROSSCOMPILING_EMULATOR "${ORVISTA_EMULATOR}")
    list(REMOVE_AT CMAKE_CROSSCOMPILING_EMULATOR 0)
    list(PREPEND CMAKE_CROSSCOMPILING_EMULATOR "${_orvista_emulator_path}")
  else()
    message(WARNING "${_orvista_emu} not found: the tests cannot run on this machine")
  endif()
endif()
