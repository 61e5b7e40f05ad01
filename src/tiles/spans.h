// Translucent tiles kept small in the memory ring: the runs of a tile's non-zero pixels,
// drawn through a surface of the tile's own size and format over one scratch buffer that
// shows one such tile at a time. Only the memory ring (memory.cpp) calls these.
#pragma once
#include <SDL/SDL.h>

struct TileSpans;

// When image has 32-bit pixels with per-pixel alpha, is at most a tile in size and its
// runs of non-zero pixels take at most half its room: frees image, sets *spans to the
// runs and returns the surface that shows them (drawable once spans_show() is called).
// Otherwise, or without memory, returns image as it is and sets *spans to NULL.
SDL_Surface *spans_make(SDL_Surface *image, TileSpans **spans);

// Puts the tile's pixels into the scratch buffer that its surface shows, clearing the
// tile shown before; nothing to do when they are there already. The surface then draws
// exactly as the image did, until another tile is shown.
void spans_show(TileSpans *t);

// Frees the runs and the surface that shows them (first clearing their pixels from the
// scratch buffer when it shows them). NULL is ignored.
void spans_free(TileSpans *t);
