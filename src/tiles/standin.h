// What a frame shows for a web tile whose download has not come yet: its nearest
// ancestor at hand, scaled, or the world overview's picture of the place. Owns no state;
// the memory ring keeps the ancestors it reads.
#pragma once
#include <SDL/SDL.h>

#include "tiles/key.h"

enum { STANDIN_LEVELS = 4 };  // ancestors looked for, levels up
enum { WORLD_VIEW = 4 };      // the world overview's view (data/world.mbtiles in urls.txt)

// A new 256x256 surface (the caller frees it) for tile k: the part of its nearest
// ancestor up to STANDIN_LEVELS up that the memory ring or the disk cache holds (not a
// "not available" one), scaled up; else, when world is 1 and WORLD_VIEW is a local
// source, the world overview's picture of the tile. NULL when there is neither.
SDL_Surface *standin(TileKey k, int world);
