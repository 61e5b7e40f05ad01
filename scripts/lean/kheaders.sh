# The Linux kernel's headers for programs (ALSA's and SDL's framebuffer, input and
# joystick code include them), from Debian's linux-libc-dev for mipsel (unpacked, the
# recipe runs in its folder): r1 only, since the musl toolchain brings none and Debian's
# cross gcc has its own. Headers, no code.
build_kheaders() {
  local inc=usr/include
  cp -r "$inc"/linux "$inc"/asm-generic "$inc"/sound "$inc"/mtd "$inc"/video "$PREFIX/include/"
  cp -r "$inc"/mipsel-linux-gnu/asm "$PREFIX/include/asm"
}
