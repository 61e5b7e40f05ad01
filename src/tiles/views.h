// The view table (a row per view: name, URL arguments, set, base view), the kind of each
// view from its urls.txt word, the templates and URL building. Only this file knows view
// numbers apart; only this room builds tile URLs.
#pragma once
#include <cstddef>

#include "tiles/key.h"

enum { URL_SIZE = 1024 };
enum { VIEW_NONE, VIEW_WEB, VIEW_MBTILES, VIEW_FOLDER, VIEW_PMTILES };  // kinds of view
enum { SET_NONE, SET_NORMAL, SET_SKY };  // the two view sets (0..12 and 14..22), and no set

extern char *view_url[VIEWS];  // templates from urls.txt, NULL for 13
extern int server_count;       // URLs built for views 0..3 so far

// The display name of view v in the view table; "" for index 13 and bad indices.
const char *viewname(int v);

// The set of view v: SET_NORMAL, SET_SKY, or SET_NONE for index 13 and bad indices.
int view_set(int v);

// The view drawn under view v (a hybrid's satellite view), or -1 for none and bad indices.
int view_base(int v);

// The first view of the sky set when sky is non-zero, else of the normal set.
int view_first(int sky);

// The view one forward (by 1) or back (by -1) from v inside the sky set (sky non-zero) or
// the normal set, wrapping at the set's ends; a step onto index 13, which has no source,
// goes one further. Never fails.
int view_step(int v, int by, int sky);

// Reads the 22 words of urls.txt into view_url and checks each template (and file: pattern)
// against its view's arguments; opens the MBTiles file of each mbtiles: word (local.h),
// a file that cannot be used costing only its view. Returns 0 on success; on failure
// prints one line naming the view and the problem to standard error (unless the file is
// missing or short) and returns -1.
int readurls(const char *path);

// Checks one template against the arguments view v passes. Returns NULL when it is
// usable, else a short description of the problem.
const char *checkurl(int v, const char *tmpl);

// Builds the URL of tile k into buf. Returns 0, or -1 when the view has no template or
// the URL does not fit (buf then holds ""). The row passed counts from the south when
// views.txt says "scheme tms", from the north for "scheme xyz"; unsaid, from the south
// for a tile folder holding gdal2tiles' tilemapresource.xml (local.h), else as the
// view's arguments always have.
int buildurl(char *buf, size_t size, TileKey k);

// The kind of view v by its urls.txt word: VIEW_MBTILES for "mbtiles:PATH", VIEW_PMTILES
// for "pmtiles:PATH", VIEW_FOLDER
// for "file:PATTERN" (but "file://", a URL), VIEW_WEB for any other template, VIEW_NONE
// for a view without one or a bad index.
int viewkind(int v);

// 1 when view v's template takes a tile row (x, y and z), so that a row order applies;
// 0 for quadkey, qrst and Yahoo's rows, index 13 and bad indices.
int viewrows(int v);

// 1 when view v reads its tiles from a local source (an MBTiles file, a PMTiles archive
// or a tile folder),
// whether or not the source could be opened; 0 for web views and bad indices.
int local_view(int v);

// The display name of view v: its MBTiles file's metadata name when present and
// printable (at most 40 bytes), else viewname(v); "" for bad indices.
const char *viewtitle(int v);

// The t/q/r/s and 0-3 quadtree strings of a tile, in static buffers overwritten by the
// next call of the same function.
const char *xyz2qrst(int x, int y, int z);
const char *xyz2quadkey(int x, int y, int z);
