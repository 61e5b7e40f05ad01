// Local tile sources: views whose urls.txt word names an MBTiles file ("mbtiles:PATH")
// or a folder of tile files ("file:PATTERN" or "file://PATTERN", formatted with the
// view's own arguments; file:///maps/%d.png names /maps/%d.png).
// readurls() alone opens and closes them; the readers below only read.
#pragma once

enum { LOCAL_NAME_SIZE = 41 };  // a file's own view name: 40 bytes and the terminator

// 1 when view v reads its tiles from a local source (its word is mbtiles: or file:),
// whether or not the source could be opened; 0 for web views and bad indices.
int local_view(int v);

// The path of a urls.txt word that names an MBTiles file ("mbtiles:PATH"), else NULL.
const char *local_mbtiles(const char *word);

// Opens the MBTiles file at path for view v, read-only, creating nothing beside it; the
// readers below open it again when it has been replaced or rewritten since. On failure
// (then, or at a reopening, or a query over its step budget) prints one line
// "URLS: view V: PATH: PROBLEM" to standard error and leaves the view without tiles
// (every tile not available); the run goes on either way.
void local_open(int v, const char *path, const char *urls);

// Closes every MBTiles file and forgets the local views' names.
void local_close();

// Reads the bytes of tile (x, y, z) of local view v (x, y and z as in a tile key).
// Returns their count and points bytes at them, valid until the next read; returns -1
// when the source lacks the tile (no row or file, an empty or NULL blob, more bytes than
// the download buffer holds, which are then never read) or cannot be read. The bytes
// are not checked to decode.
int local_read(int x, int y, int z, int v, const unsigned char **bytes);

// The deepest standard zoom level (MBTiles zoom_level; a tile key's z is 17 minus it)
// that MBTiles view v holds tiles at, or -1 when it holds none, is a folder or web view,
// or could not be opened. Found once, with the first call for the view.
int local_maxzoom(int v);

// The display name of view v: its MBTiles file's metadata name when present and
// printable (at most 40 bytes), else viewname[v]; "" for bad indices.
const char *viewtitle(int v);
