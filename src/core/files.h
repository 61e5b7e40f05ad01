// Reading the files the program takes from outside (state files, urls.txt, services.txt,
// kml/, markers, cache slots): opened without blocking, read only when they are regular
// files, and never past the size they had when opened, so that a FIFO, a device or a
// file that grows cannot hold the program up. No state.
#pragma once
#include <cstddef>
#include <cstdio>

// Reads up to n bytes from fd into buf, again after an interrupted or short read.
// Returns the bytes read: n, or fewer at the end of the file or on an error.
size_t readfull(int fd, void *buf, size_t n);

// Opens path read-only without blocking (a FIFO never waits for a writer) and sets *size
// to its size. Returns the descriptor, or -1 when it is missing (silently) or is no
// regular file (one line on stderr naming it; errno EINVAL).
int file_open(const char *path, size_t *size);

// Reads at most max bytes from the start of the regular file at path into buf. Returns
// the bytes read (fewer than the file holds when it is larger than max), or -1 as
// file_open fails.
long file_read(const char *path, void *buf, size_t max);

// Opens path for writing as fopen(path, "wb") does, but without blocking: a FIFO there
// fails at once instead of waiting for a reader. NULL on failure.
FILE *file_create(const char *path);

// A stdio stream over the regular file at path that ends where the file ended when it
// was opened, however it grows; its size then goes to *size when size is given. NULL as
// file_open fails; fclose() closes the file.
FILE *file_stream(const char *path, size_t *size = nullptr);
