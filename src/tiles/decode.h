// A tile's bytes to an image in the screen's format: the bounds check (imagecheck.h),
// the PNG or JPEG decoder and the conversion. Pure functions over SDL; no state.
#pragma once
#include <SDL/SDL.h>

#include "tiles/key.h"

// Decodes the count bytes at bytes as a PNG, JPEG or WebP tile once image_check has found
// them a whole tile of bounded size, fits it to the 256-pixel grid (tile_fit) and
// converts it with tile_convert. Returns NULL when there are no bytes, they are no such
// tile, they do not decode or the tile cannot be fitted.
SDL_Surface *tile_decode(const void *bytes, int count);

// Tile k from the bytes of tile src (k itself, or its ancestor past a source's deepest
// level): a vector tile (mvt_sniff) drawn by vector_draw, anything else decoded as
// tile_decode does (then src must be k). NULL as they give it.
SDL_Surface *tile_decodeat(const void *bytes, int count, TileKey src, TileKey k);

// Converts a decoded image to the screen's format (keeping per-pixel alpha) and frees
// the original. Returns the original when there is no video surface yet; NULL gives NULL.
SDL_Surface *tile_convert(SDL_Surface *image);

// A new copy of image, in the screen's format as tile_convert would make it; the image
// stays the caller's. Returns NULL when there is no memory for it.
SDL_Surface *tile_copy(SDL_Surface *image);
