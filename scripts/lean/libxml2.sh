# libxml2: the tree, SAX2 and the text reader the overlay readers use; no ICU, iconv,
# zlib, lzma, Python, HTTP or FTP, no modules.
build_libxml2() {
  ./configure "${AUTOCONF_HOST[@]}" --disable-shared --enable-static --without-icu \
    --without-iconv --without-lzma --without-zlib --without-python --without-http \
    --without-ftp --without-modules --without-catalog --without-docbook --without-debug \
    --without-legacy --without-schemas --without-schematron --without-xinclude \
    --without-xptr --without-c14n --without-html --without-writer --without-threads >/dev/null
  make -j"$JOBS" libxml2.la >/dev/null
  make install-libLTLIBRARIES install-pkgconfigDATA >/dev/null
  make -C include install >/dev/null
}
