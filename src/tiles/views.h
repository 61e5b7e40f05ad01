// The 23 views, their URL templates from urls.txt, URL building and the tile download
// into the shared response buffer. Only this room builds tile URLs.
#pragma once
#include <SDL/SDL.h>
#include <cstddef>

enum { VIEWS = 23, NOVIEW = 13, RESPONSE_SIZE = 204800, URL_SIZE = 1024 };
enum { NORMAL_FIRST = 0, NORMAL_LAST = 12, SKY_FIRST = 14, SKY_LAST = 22 };  // the two view sets

extern const char *const viewname[VIEWS];  // display names, "" for index 13
extern char *_url[VIEWS];                  // templates from urls.txt, NULL for 13
extern unsigned char response[RESPONSE_SIZE];  // every download lands here, bytes
extern int server_count;                   // URLs built for views 0..3 so far

// Reads the 22 words of urls.txt into _url and checks each template (and file: pattern)
// against its view's arguments; opens the MBTiles file of each mbtiles: word (local.h),
// a file that cannot be used costing only its view. Returns 0 on success; on failure
// prints one line naming the view and the problem to standard error (unless the file is
// missing or short) and returns -1.
int readurls(const char *path);

// Checks one template against the arguments view v passes. Returns NULL when it is
// usable, else a short description of the problem.
const char *checkurl(int v, const char *tmpl);

// Builds the URL of tile (x, y, z) of view v into buf. Returns 0, or -1 when the view has
// no template or the URL does not fit (buf then holds "").
int buildurl(char *buf, size_t size, int x, int y, int z, int v);

// Downloads tile (x, y, z) of view s into response and returns a memory stream over all
// of response, positioned after the last byte received. On a failed transfer the first
// byte of response is 0. Returns NULL only when no stream can be made.
SDL_RWops *loadweb(int x, int y, int z, int s);

// libcurl write callback: writes size*count bytes to the SDL_RWops stream, returns size*count.
size_t webwrite(void *data, size_t size, size_t count, void *stream);

// The t/q/r/s and 0-3 quadtree strings of a tile, in static buffers overwritten by the
// next call of the same function.
const char *xyz2qrst(int x, int y, int z);
const char *xyz2quadkey(int x, int y, int z);
