# nghttp2: the HTTP/2 library only.
build_nghttp2() {
  cmake -S . -B build "${CMAKE_CROSS[@]}" -DENABLE_LIB_ONLY=ON -DENABLE_STATIC_LIB=ON \
    -DENABLE_SHARED_LIB=OFF -DENABLE_DOC=OFF -DWITH_JEMALLOC=OFF -DWITH_LIBXML2=OFF \
    -DENABLE_FAILMALLOC=OFF >/dev/null
  cmake --build build -j"$JOBS" >/dev/null
  cmake --install build >/dev/null
  # The static library's users need its define.
  sed -i 's|^Cflags: .*|& -DNGHTTP2_STATICLIB|' "$PREFIX/lib/pkgconfig/libnghttp2.pc"
}
