# Mbed TLS 2.28: the three libraries curl's TLS needs (no programs, no tests). 2.28 checks
# a server's name against the certificate's DNS names only; the patch adds its IP
# addresses, so https://192.0.2.1/ verifies as with every other TLS library.
build_mbedtls() {
  patch -p1 <"$LEAN/mbedtls-ip-san.patch"
  cmake -S . -B build "${CMAKE_CROSS[@]}" -DENABLE_PROGRAMS=OFF -DENABLE_TESTING=OFF \
    -DUSE_SHARED_MBEDTLS_LIBRARY=OFF -DUSE_STATIC_MBEDTLS_LIBRARY=ON \
    -DMBEDTLS_FATAL_WARNINGS=OFF -DLINK_WITH_PTHREAD=ON >/dev/null
  cmake --build build -j"$JOBS" >/dev/null
  cmake --install build >/dev/null
}
