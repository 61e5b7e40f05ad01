# libcurl: HTTP and HTTPS, on Mbed TLS, HTTP/2 through nghttp2, gzip and deflate through
# zlib, and file:// (a tile template may name one); no other protocol, no IDN, PSL, SSH,
# LDAP, RTMP, Kerberos, Brotli or zstd. The program names its CA bundle itself, so none is
# compiled in. The patch makes curl end a TLS connection with a close notify, without
# which OpenSSL servers drop the session and every new connection is a full handshake.
build_curl() {
  patch -p1 <"$LEAN/curl-close-notify.patch"
  ./configure "${AUTOCONF_HOST[@]}" --disable-shared --enable-static \
    --with-mbedtls="$PREFIX" --with-zlib="$PREFIX" --with-nghttp2="$PREFIX" \
    --enable-http --disable-ftp --disable-ldap --disable-ldaps --disable-rtsp \
    --disable-dict --disable-telnet --disable-tftp --disable-pop3 --disable-imap \
    --disable-smb --disable-smtp --disable-gopher --disable-mqtt --disable-manual \
    --disable-ntlm --disable-ntlm-wb --disable-kerberos-auth --disable-negotiate-auth \
    --disable-aws --disable-docs --disable-libcurl-option --disable-unix-sockets \
    --without-libidn2 --without-libpsl --without-brotli --without-zstd --without-libssh2 \
    --without-libssh --without-librtmp --without-gssapi --without-hyper --without-ngtcp2 \
    --without-nghttp3 --without-quiche --without-ca-bundle --without-ca-path \
    --without-ca-fallback --enable-threaded-resolver >/dev/null
  make -C lib -j"$JOBS" >/dev/null
  make -C lib install >/dev/null
  make -C include install >/dev/null
  make install-pkgconfigDATA >/dev/null
}
