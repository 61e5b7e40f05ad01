# Toolchain of the MIPS32r1 handheld build (the 32 MB class, no FPU): the gcc for
# mipsel-linux-musl that scripts/toolchain-r1 builds, whose code is MIPS32 release 1 with
# software floating point; programs are static, each function and datum in its own
# section so the linker drops what nothing calls.
#   cmake -S . -B build-r1 -DCMAKE_TOOLCHAIN_FILE=cmake/mipsel-r1.cmake \
#     -DORVISTA_TOOLCHAIN="$(bash scripts/toolchain-r1)" -DORVISTA_SYSROOT=/prefix/of/libraries
# ORVISTA_SYSROOT is the prefix the target's libraries were installed under (include/,
# lib/, lib/pkgconfig/ with the prefix's absolute paths); the C library and the
# compiler's own libraries are in the toolchain. Tests run under qemu-mipsel on a
# release 1 CPU without an FPU (ORVISTA_EMULATOR, empty for none).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR mipsel)

set(ORVISTA_TOOLCHAIN "" CACHE PATH "Directory that scripts/toolchain-r1 prints")
set(ORVISTA_SYSROOT "" CACHE PATH "Prefix holding the target's libraries")
set(ORVISTA_EMULATOR "qemu-mipsel;-cpu;4KEcR1" CACHE STRING
  "User-mode emulator and its options that run target programs; empty for none")
# The checks CMake compiles in scratch projects see the same choices.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES
  ORVISTA_TOOLCHAIN ORVISTA_SYSROOT ORVISTA_EMULATOR)

set(_orvista_triple mipsel-linux-musl)
if(NOT ORVISTA_TOOLCHAIN OR NOT EXISTS "${ORVISTA_TOOLCHAIN}/bin/${_orvista_triple}-g++")
  message(FATAL_ERROR "ORVISTA_TOOLCHAIN must name the directory scripts/toolchain-r1 "
    "prints (it holds bin/${_orvista_triple}-g++); got '${ORVISTA_TOOLCHAIN}'")
endif()
get_filename_component(ORVISTA_TOOLCHAIN "${ORVISTA_TOOLCHAIN}" ABSOLUTE)
set(CMAKE_C_COMPILER "${ORVISTA_TOOLCHAIN}/bin/${_orvista_triple}-gcc")
set(CMAKE_CXX_COMPILER "${ORVISTA_TOOLCHAIN}/bin/${_orvista_triple}-g++")

# Libraries and headers come from the libraries' prefix, then the toolchain's own root;
# build tools (pkg-config, python3) are the host's.
set(CMAKE_FIND_ROOT_PATH "${ORVISTA_TOOLCHAIN}/${_orvista_triple}")
if(ORVISTA_SYSROOT)
  get_filename_component(ORVISTA_SYSROOT "${ORVISTA_SYSROOT}" ABSOLUTE)
  list(PREPEND CMAKE_FIND_ROOT_PATH "${ORVISTA_SYSROOT}")
  set(ENV{PKG_CONFIG_LIBDIR} "${ORVISTA_SYSROOT}/lib/pkgconfig:${ORVISTA_SYSROOT}/share/pkgconfig")
else()
  set(ENV{PKG_CONFIG_LIBDIR} "")
endif()
unset(ENV{PKG_CONFIG_PATH})
unset(ENV{PKG_CONFIG_SYSROOT_DIR})
# Static linking wants each library's own dependencies too (Libs.private).
set(PKG_CONFIG_ARGN --static)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)

string(APPEND CMAKE_C_FLAGS_INIT " -ffunction-sections -fdata-sections")
string(APPEND CMAKE_CXX_FLAGS_INIT " -ffunction-sections -fdata-sections")
string(APPEND CMAKE_EXE_LINKER_FLAGS_INIT " -static -Wl,--gc-sections")
# 64-bit atomics are library calls on a 32-bit MIPS; only what is called is linked.
set(CMAKE_CXX_STANDARD_LIBRARIES_INIT "-latomic")
set(CMAKE_C_STANDARD_LIBRARIES_INIT "-latomic")

if(ORVISTA_EMULATOR)
  list(GET ORVISTA_EMULATOR 0 _orvista_emulator)
  find_program(_orvista_emulator_path NAMES "${_orvista_emulator}" NO_CACHE)
  if(_orvista_emulator_path)
    set(_orvista_emulator_args "${ORVISTA_EMULATOR}")
    list(REMOVE_AT _orvista_emulator_args 0)
    set(CMAKE_CROSSCOMPILING_EMULATOR "${_orvista_emulator_path};${_orvista_emulator_args}")
  else()
    message(WARNING "${_orvista_emulator} not found: the tests cannot run on this machine")
  endif()
endif()
