# Toolchain of the MIPS32r2 handheld build (JZ4770 class: an FPU, 320x240 or 640x480):
# Debian's g++-mipsel-linux-gnu, static glibc, on the lean libraries.
#   cmake -S . -B build-device/r2 -DCMAKE_TOOLCHAIN_FILE=cmake/mipsel-r2.cmake \
#     -DORVISTA_SYSROOT="$(bash scripts/lean-libs r2)"
set(ORVISTA_CROSS_PREFIX "mipsel-linux-gnu-" CACHE STRING "Prefix of the cross tools")
set(ORVISTA_EMULATOR "qemu-mipsel" CACHE STRING "User-mode emulator of the tests; empty for none")
set(ORVISTA_ARCH_FLAGS "-march=mips32r2")
set(CMAKE_C_COMPILER "${ORVISTA_CROSS_PREFIX}gcc")
set(CMAKE_CXX_COMPILER "${ORVISTA_CROSS_PREFIX}g++")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ORVISTA_CROSS_PREFIX)
include("${CMAKE_CURRENT_LIST_DIR}/device.cmake")
