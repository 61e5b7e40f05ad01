# GoogleTest: gtest and gtest_main for the program's tests (no gmock).
build_googletest() {
  cmake -S . -B build "${CMAKE_CROSS[@]}" -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON >/dev/null
  cmake --build build -j"$JOBS" >/dev/null
  cmake --install build >/dev/null
}
