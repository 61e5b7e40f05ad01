# libjpeg-turbo: libjpeg's API only (no TurboJPEG, no SIMD, no programs).
build_libjpeg() {
  cmake -S . -B build "${CMAKE_CROSS[@]}" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON \
    -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF -DWITH_ARITH_ENC=OFF -DWITH_JPEG8=OFF >/dev/null
  cmake --build build -j"$JOBS" --target jpeg-static >/dev/null
  install -m644 build/libjpeg.a "$PREFIX/lib/libjpeg.a"
  install -m644 jpeglib.h jmorecfg.h jerror.h build/jconfig.h "$PREFIX/include/"
  sed -n '/^prefix=/,$p' build/pkgscripts/libjpeg.pc >"$PREFIX/lib/pkgconfig/libjpeg.pc"
}
