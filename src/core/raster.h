// Anti-aliased filling and stroking of paths on 16-bit RGB565 pixels, in integer
// arithmetic only (coordinates in 1/256 pixel), for consoles without an FPU. A Raster
// holds one path and its coverage cells; its owner reuses it from shape to shape.
#pragma once
#include <cstdint>

enum { RASTER_ONE = 256 };  // one pixel in raster coordinates

enum RasterRule { RASTER_NONZERO, RASTER_EVENODD };
enum RasterCap { RASTER_BUTT, RASTER_ROUND, RASTER_SQUARE };

// The pixels drawn into: the screen's 16-bit format (RGB565).
struct RasterTarget {
    uint16_t *pixels;
    int pitch;  // pixels from one row to the next
    int w, h;   // pixels
};

struct Raster;  // defined in raster.cpp

// A new raster with an empty path; NULL when there is no memory.
Raster *raster_new();
// Frees r and what it holds; NULL does nothing.
void raster_free(Raster *r);

// Starts a sub-path at (x, y), closing none. Any int32 coordinates are safe: what lies
// outside the target is clipped without overflow.
void raster_move(Raster *r, int32_t x, int32_t y);
// A straight segment from the current point to (x, y); a first one without a move
// starts at (x, y).
void raster_line(Raster *r, int32_t x, int32_t y);
// Closes the current sub-path (a fill closes every sub-path anyway).
void raster_close(Raster *r);

// Fills the path into t in colour at opacity alpha (0..255) by rule, anti-aliased, and
// empties the path. Never fails; a path too large for the raster's memory is cut.
void raster_fill(Raster *r, const RasterTarget &t, uint16_t colour, int alpha, RasterRule rule);

// Strokes every sub-path of the path (closed ones as rings) with a line width wide
// (1/256 px; thinner than a pixel is drawn as a pixel-wide line of lower opacity), round
// joins and the given caps, in colour at opacity alpha, and empties the path. dash, when
// not NULL, is ndash lengths (1/256 px) of on and off in turn. Never fails.
void raster_stroke(Raster *r, const RasterTarget &t, int32_t wide, RasterCap cap, uint16_t colour,
                   int alpha, const int32_t *dash = nullptr, int ndash = 0);
