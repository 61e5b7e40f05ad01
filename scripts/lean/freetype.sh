# FreeType: TrueType fonts; no HarfBuzz, Brotli, bzip2 or PNG glyphs; gzip through the
# same zlib as the rest (its own copy would clash with it at link time).
build_freetype() {
  ./configure "${AUTOCONF_HOST[@]}" --disable-shared --enable-static --without-harfbuzz \
    --without-brotli --without-bzip2 --without-png --with-zlib=yes --disable-freetype-config \
    --disable-mmap >/dev/null
  make -j"$JOBS" >/dev/null
  make install >/dev/null
}
