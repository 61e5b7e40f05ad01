# alsa-lib: PCM and mixer with their built-in plugins, no dlopen; its configuration is
# read at run time from /usr/share/alsa (or ALSA_CONFIG_DIR), so it is compiled for that
# path and staged, then copied to share/alsa for the package.
build_alsa() {
  ./configure "${AUTOCONF_HOST[@]/--prefix=*/--prefix=/usr}" --disable-shared --enable-static \
    --disable-python --disable-alisp --disable-old-symbols --disable-topology \
    --disable-ucm --disable-rawmidi --disable-hwdep --disable-seq --disable-aload \
    --without-libdl --with-debug=no --with-versioned=no >/dev/null
  make -j"$JOBS" >/dev/null
  make install DESTDIR="$PWD/stage" >/dev/null
  cp -r stage/usr/include/. "$PREFIX/include/"
  cp stage/usr/lib/libasound.a "$PREFIX/lib/"
  sed 's|^prefix=.*|prefix='"$PREFIX"'|' stage/usr/lib/pkgconfig/alsa.pc >"$PREFIX/lib/pkgconfig/alsa.pc"
  mkdir -p "$PREFIX/share"
  cp -r stage/usr/share/alsa "$PREFIX/share/alsa"
}
