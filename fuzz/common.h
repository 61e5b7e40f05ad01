// Shared set-up of the fuzz targets: a private scratch directory to run in, the dummy
// video surface, and whole-file writes. Owned by the fuzz targets alone.
#pragma once
#include <cstddef>
#include <functional>
#include <string>

// Makes a fresh directory under $TMPDIR (or /tmp), with data/, cache/ and kml/, and
// chdirs into it; removed when the process exits normally. Aborts when it cannot.
void fuzz_rundir();

// Opens the 320x240x16 window on SDL's dummy driver once (screen, prev, next), loads na
// and copies the default marker into data/. Aborts when there is no video.
void fuzz_video();

// Writes size bytes to path, replacing it. Aborts when it cannot.
void fuzz_writefile(const char *path, const void *data, size_t size);

// Writes urls.txt: word (a local source's, "mbtiles:f.mbtiles") in slot view, a bare
// template in every other slot but the one without a view. Aborts when it cannot.
void fuzz_urlsfor(int view, const char *word);

// Size of the file at path in bytes, or -1 when it is missing.
long fuzz_filesize(const char *path);

// Runs run with standard error caught and returns what it wrote there. Aborts when
// there is no place to catch it.
std::string fuzz_stderr(const std::function<void()> &run);

// Aborts with a message naming the broken expectation.
[[noreturn]] void fuzz_fail(const char *what);
