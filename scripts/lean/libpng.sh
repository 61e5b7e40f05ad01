# libpng: the library only (no tools), on zlib; no hardware-specific filters.
build_libpng() {
  ./configure "${AUTOCONF_HOST[@]}" --disable-shared --enable-static --disable-tools \
    --disable-hardware-optimizations --without-binconfigs >/dev/null
  make -j"$JOBS" libpng16.la >/dev/null
  make install-libLTLIBRARIES install-pkgincludeHEADERS install-nodist_pkgincludeHEADERS \
    install-pkgconfigDATA >/dev/null
  make install-header-links install-library-links install-pkgconfig-links >/dev/null 2>&1 || true
}
