// Web tiles that arrive after their frame: a frame asks for what is at hand and leaves
// the downloads of the rest to run behind it, on the multi interface, while the map
// stays usable; the main loop polls them in and the map redraws each tile as it lands.
// Only arrive.cpp writes the frame's asks; the transfers are fetch.cpp's.
#pragma once
#include <SDL/SDL.h>

#include "tiles/key.h"

// 1: a frame is drawn at once and its web tiles not at hand arrive after it (the
// program's way); 0: a frame waits for its downloads through gettile() (the preload's
// way, and that of the tests of the HTTP path). Read by the map view.
extern int arrive_on;

// Begins a frame's asks.
void arrive_begin();

// Returns tile k as far as it can be had without waiting: from memory, a local source or
// disk, or the "not available" tile when it cannot be downloaded now (offline, no URL,
// its server paused or its back-off running). NULL when its download runs, or starts at
// arrive_end(): the tile lands later. The ring owns what it returns (gettile()'s terms).
SDL_Surface *arrive_get(TileKey k);

// Ends the frame's asks: the downloads of tiles not asked for since arrive_begin() (they
// left the screen) are stopped; those asked for run in the order they were asked, the
// new ones started now. A download that cannot start is "not available" at the next
// arrive_poll(). May be called again for tiles asked for after it (a landed tile that
// left the ring): the frame's asks stand until the next arrive_begin(), less those that
// landed.
void arrive_end();

// Runs the downloads as far as they go without waiting and keeps the tiles of those that
// ended (tile_landed(): the picture, or "not available"). Writes their keys into landed
// (at most max) and returns how many.
int arrive_poll(TileKey *landed, int max);

// Waits for network activity of the downloads at most ms milliseconds (sleeps ms when
// none runs).
void arrive_wait(int ms);

// Downloads of the frames' tiles not yet landed, count.
int arrive_pending();
