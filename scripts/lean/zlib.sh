# zlib: the static library and its header.
build_zlib() {
  CHOST=$HOST CC=$CC AR=$AR RANLIB=$RANLIB CFLAGS=$CFLAGS ./configure --static --prefix="$PREFIX" >/dev/null
  make -j"$JOBS" libz.a >/dev/null
  make install >/dev/null
}
