// Reading the files the program takes from outside (state files, urls.txt, views.txt,
// services.txt, kml/, markers, pictures, cache slots): opened without blocking, read only
// when they are regular files, and never past the size they had when opened, so that a
// FIFO, a device or a file that grows cannot hold the program up; and the replacing of a
// file whole so that a power cut leaves the old file or the new one. No state.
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

// True when path is a regular file that can be opened for reading (checked without
// blocking, as file_open does), for the files a library opens by name. A missing file
// gives false silently, any other kind one line on stderr naming it.
bool file_regular(const char *path);

// Makes the entries of the directory that holds path (its creations, removals and
// renames) last through a power cut. Returns 0, or -1 with errno set.
int file_syncdir(const char *path);

// Replaces the file at path with size bytes so that at every instant, through a kill or
// a power cut, path holds the old bytes or the new ones whole: written to path.tmp,
// synced, renamed over path, synced again under its new name (FAT keeps a file's size in
// its directory entry), then the directory synced. Returns 0, or -1 with errno set
// (no room, an I/O error, no directory), when the old file is untouched and no
// temporary file is left; after a failed directory sync path may hold either.
int file_replace(const char *path, const void *data, size_t size);
