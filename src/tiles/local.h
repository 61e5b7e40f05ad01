// Local tile sources: views whose urls.txt word names an MBTiles file ("mbtiles:PATH"),
// a PMTiles archive ("pmtiles:PATH", read by pmtiles.h) or a folder of tile files
// ("file:PATTERN" or "file://PATTERN", formatted with the view's own arguments;
// file:///maps/%d.png names /maps/%d.png).
// readurls() alone opens and closes them; the readers below only read. Which views are
// local is the view table's to say (views.h).
#pragma once
#include <string>

#include "tiles/attribclean.h"  // LOCAL_NAME_SIZE
#include "tiles/key.h"

// The path of a urls.txt word that names an MBTiles file ("mbtiles:PATH"), else NULL.
const char *local_mbtiles(const char *word);

// The path of a urls.txt word that names a PMTiles archive ("pmtiles:PATH"), else NULL.
const char *local_pmtiles(const char *word);

// The urls.txt word as the view keeps it: a local source's relative path taken from the
// directory of urls, the file the word was read from (an MBTiles file named in the
// user's own urls.txt that the user's folder lacks: the program's copy, as resource()
// gives it); any other word unchanged.
std::string local_rebase(const char *word, const char *urls);

// Opens the MBTiles file at path for view v, read-only, creating nothing beside it; the
// readers below open it again when it has been replaced or rewritten since. On failure
// (then, or at a reopening, or a query over its step budget) prints one line
// "URLS: view V: PATH: PROBLEM" to standard error and leaves the view without tiles
// (every tile not available); the run goes on either way.
void local_open(int v, const char *path, const char *urls);

// Opens the PMTiles archive at path for view v as pmtiles_open() does (one line on
// standard error when it cannot be used); the readers below open it again when it has
// been replaced or rewritten since. An archive of AVIF tiles is open but has no tile to
// draw: one line says so.
void local_openpmtiles(int v, const char *path, const char *urls);

// Notes whether the tile folder of view v (word "file:PATTERN") is gdal2tiles' TMS
// output: its tilemapresource.xml is a regular file in the folder the pattern starts
// in (the pattern's text before its first '%', up to the last '/'). Any other word
// clears the note; nothing is printed.
void local_openfolder(int v, const char *word);

// 1 when local_openfolder found view v's folder a TMS one, else 0 (also for bad indices).
int local_tmsfolder(int v);

// 1 when the pattern of folder view v names .pbf or .mvt files (vector tiles), whose
// folders often lack the tiles past their deepest level and the empty ones: such a tile
// is drawn from its nearest ancestor in the folder. Else 0 (also for bad indices).
int local_vectorfolder(int v);

// Closes every MBTiles file and forgets the local views' names.
void local_close();

// Reads the bytes of tile k of its MBTiles or PMTiles view, an MBTiles row counted from
// the south unless views.txt says "scheme xyz" for the view or, unsaid there, the file's
// metadata does.
// Returns their count and points bytes at them, valid until the next read; returns -1
// when the file lacks the tile (no row, an empty or NULL blob, more bytes than a tile may
// have, which are then never read), is not open (also for folder views) or cannot be
// read. The bytes are not checked to decode.
int local_read(TileKey k, const unsigned char **bytes);

// Reads the tile file a folder view's pattern names, word being the pattern formatted
// for the tile ("file:PATH"). Returns the byte count and points bytes at them, valid
// until the next read; -1 when word is no file: word or the file is missing, not a
// regular file, empty, larger than a tile may be or cannot be read.
int local_readfile(const char *word, const unsigned char **bytes);

// The deepest standard zoom level (MBTiles zoom_level; a tile key's z is 17 minus it)
// that MBTiles view v holds tiles at (a PMTiles view: its header's maxzoom), or -1 when it holds none, is a folder or web view,
// or could not be opened. Found once, with the first call for the view.
int local_maxzoom(int v);

// 1 when MBTiles or PMTiles view v holds vector tiles (metadata format pbf or mvt, an
// archive of MVT tiles), drawn at any zoom from its own deepest level; else 0.
int local_vector(int v);

// The metadata name of MBTiles or PMTiles view v when present and printable (at most 40 bytes),
// else "" (also for folder and web views and bad indices).
const char *local_name(int v);

// The attribution metadata of MBTiles or PMTiles view v, markup stripped (viewopts.h), "" when the
// file gives none; NULL for folder and web views, files not open and bad indices.
const char *local_attribution(int v);
