# libjpeg-turbo: libjpeg's API only (no TurboJPEG, no SIMD, no programs).
build_libjpeg() {
  cmake -S . -B build "${CMAKE_CROSS[@]}" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON \
    -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF -DWITH_ARITH_ENC=OFF -DWITH_JPEG8=OFF >/dev/null
  cmake --build build -j"$JOBS" --target jpeg-static >/dev/null
  install -m644 build/libjpeg.a "$PREFIX/lib/libjpeg.a"
  install -m644 jpeglib.h jmorecfg.h jerror.h build/jconfig.h "$PREFIX/include/"
  cat >"$PREFIX/lib/pkgconfig/libjpeg.pc" <<PC
prefix=$PREFIX
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: libjpeg
Description: A JPEG codec that provides the libjpeg API
Version: 2.1.5
Libs: -L\${libdir} -ljpeg
Cflags: -I\${includedir}
PC
}
