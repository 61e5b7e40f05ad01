// PMTiles v3 archives as tile sources (urls.txt's "pmtiles:PATH", opened through local.h):
// the 127-byte header, the root directory and the leaf directories (varints, gzip or
// uncompressed), and the tiles they point at, every offset and length checked against
// the file. Directories read are kept, all archives together, within PMTILES_CACHE_BYTES.
// pmtiles_open() and pmtiles_close() alone open and close archives; the readers below
// read only.
#pragma once
#include <cstddef>

enum { PMTILES_CACHE_BYTES = 512 * 1024 };  // the directories kept, all archives, bytes
// Tile types as an archive's header names them.
enum { PMTILES_UNKNOWN, PMTILES_MVT, PMTILES_PNG, PMTILES_JPEG, PMTILES_WEBP, PMTILES_AVIF };

// Opens the archive at path for view v (urls the urls.txt that named it), in at most two
// reads: the first 16 KiB (header and root directory), then the metadata. Returns 0; on
// failure (missing, no PMTiles v3 archive, damaged, a root directory over the cache)
// prints one line "URLS: view V: PATH: PROBLEM" to standard error, leaves the view
// without tiles and returns -1. The archive is opened again, its directories dropped,
// when the file is replaced or rewritten.
int pmtiles_open(int v, const char *path, const char *urls);

// Closes the archive of view v (every view's for v < 0) and drops its directories.
void pmtiles_close(int v);

// Reads tile (column, row counted from the north) at standard zoom zoom of view v's
// archive, its tile compression (gzip) undone: one read when its leaf directory is
// kept (or it has none), one more per leaf read. Returns the byte count and points bytes
// at them, valid until the next read; -1 when the archive lacks the tile, is not open or
// is damaged there (one line on standard error, once an archive), or the tile is over
// TILE_BYTES_MAX bytes.
int pmtiles_read(int v, int zoom, int column, int row, const unsigned char **bytes);

// The tile type of view v's archive (PMTILES_*), PMTILES_UNKNOWN when none is open.
int pmtiles_type(int v);

// The deepest zoom of view v's archive as its header gives it, -1 when none is open.
int pmtiles_maxzoom(int v);

// The metadata "name" of view v's archive when printable ASCII (at most 40 bytes), else "".
const char *pmtiles_name(int v);

// The metadata "attribution" of view v's archive, cleaned as an MBTiles file's is,
// "" when it gives none; NULL when no archive is open for v.
const char *pmtiles_attribution(int v);

// The bytes the directory cache holds now (entries as kept), all archives.
long pmtiles_cached();

// Reads of archive files made so far (opening, directories, tiles), for measuring.
long pmtiles_reads();
