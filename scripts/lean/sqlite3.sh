# SQLite: the amalgamation made from the source tree (on the build machine, with tclsh),
# compiled on its own with only what the program uses (no extension loading, no JSON,
# no shell), thread-safe.
build_sqlite3() {
  mkdir -p amalg
  (cd amalg && CC=gcc CFLAGS=-O0 ../configure --disable-tcl >/dev/null && make sqlite3.c >/dev/null)
  local opts=(-DSQLITE_THREADSAFE=1 -DSQLITE_OMIT_LOAD_EXTENSION -DSQLITE_OMIT_DEPRECATED
    -DSQLITE_OMIT_JSON -DSQLITE_OMIT_SHARED_CACHE
    -DSQLITE_DEFAULT_MEMSTATUS=0 -DSQLITE_DQS=0 -DSQLITE_USE_ALLOCA -DHAVE_USLEEP=1
    -DHAVE_FDATASYNC=1 -DHAVE_LOCALTIME_R=1 -DHAVE_GMTIME_R=1)
  $CC $CFLAGS "${opts[@]}" -c amalg/sqlite3.c -o sqlite3.o
  $AR rcD "$PREFIX/lib/libsqlite3.a" sqlite3.o
  install -m644 amalg/sqlite3.h amalg/sqlite3ext.h "$PREFIX/include/"
  cat >"$PREFIX/lib/pkgconfig/sqlite3.pc" <<PC
prefix=$PREFIX
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: SQLite
Description: SQL database engine
Version: $(cat VERSION)
Libs: -L\${libdir} -lsqlite3
Libs.private: -lm -lpthread
Cflags: -I\${includedir}
PC
}
