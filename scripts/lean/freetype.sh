# FreeType: TrueType fonts only (the program's font is one), hinted by their own
# instructions or the auto-hinter, drawn smooth or monochrome; no HarfBuzz, Brotli,
# bzip2, PNG glyphs or other font formats. Its gzip reader (for compressed font tables)
# uses the same zlib as the rest: its own copy would clash with it at link time.
build_freetype() {
  cat >modules.cfg <<CFG
FONT_MODULES += truetype
FONT_MODULES += sfnt
HINTING_MODULES += autofit
RASTER_MODULES += smooth
RASTER_MODULES += raster
AUX_MODULES += gzip
BASE_EXTENSIONS += ftbbox.c ftbitmap.c ftglyph.c ftstroke.c ftsynth.c ftgasp.c ftmm.c
CFG
  ./configure "${AUTOCONF_HOST[@]}" --disable-shared --enable-static --without-harfbuzz \
    --without-brotli --without-bzip2 --without-png --with-zlib=yes --disable-freetype-config \
    --disable-mmap >/dev/null
  make -j"$JOBS" >/dev/null
  make install >/dev/null
}
