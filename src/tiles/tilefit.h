// Fitting a decoded tile to the map's 256-pixel grid: a square tile of another power of
// two a side (a 512-pixel "retina" set, a 128-pixel one) is scaled to 256 pixels. Pure
// functions over SDL surfaces; no state.
#pragma once
#include <SDL/SDL.h>

enum {
    TILE_SIDE = 256,      // pixels a side of a tile as the map draws it
    TILE_KEPT_MAX = 512,  // widest and tallest tile kept as decoded when it cannot be fitted
};

// Takes image (freed when it is replaced) and gives the tile to keep: image itself when
// it is 256 pixels square or of a size that is no power-of-two square (at most
// TILE_KEPT_MAX a side); a 256-pixel square scaled from a square of 64 to 1024 pixels a
// side that is a power of two (shrunk by the mean of each block, colour weighted by
// alpha; grown by repeating pixels); NULL when image is NULL, larger than TILE_KEPT_MAX
// a side and not fitted, or there is no memory (image then freed).
SDL_Surface *tile_fit(SDL_Surface *image);
