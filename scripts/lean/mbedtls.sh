# Mbed TLS 2.28: the three libraries curl's TLS needs (no programs, no tests).
build_mbedtls() {
  cmake -S . -B build "${CMAKE_CROSS[@]}" -DENABLE_PROGRAMS=OFF -DENABLE_TESTING=OFF \
    -DUSE_SHARED_MBEDTLS_LIBRARY=OFF -DUSE_STATIC_MBEDTLS_LIBRARY=ON \
    -DMBEDTLS_FATAL_WARNINGS=OFF -DLINK_WITH_PTHREAD=ON >/dev/null
  cmake --build build -j"$JOBS" >/dev/null
  cmake --install build >/dev/null
}
