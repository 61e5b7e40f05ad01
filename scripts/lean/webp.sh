# libwebp: the library only (no tools, mux, demux or extras), without threads, reading
# no image format but WebP; its MIPS32 assembly stays (release 1 code, no FPU).
build_webp() {
  ./configure "${AUTOCONF_HOST[@]}" --disable-shared --enable-static --disable-threading \
    --disable-libwebpmux --disable-libwebpdemux --disable-libwebpdecoder --disable-libwebpextras \
    --disable-png --disable-jpeg --disable-tiff --disable-gif --disable-wic --disable-gl \
    --disable-sdl --disable-sse2 --disable-sse4.1 --disable-neon >/dev/null
  make -C sharpyuv -j"$JOBS" >/dev/null
  make -C src -j"$JOBS" >/dev/null
  make -C src install-libLTLIBRARIES install-commonHEADERS install-pkgconfigDATA >/dev/null
}
