// The map's geometry, spelled once: the screen and its centre, the tile size, the zoom
// range, the conversion between the program's zoom and the standard one, and the one
// conversion from tile units to a screen pixel. Constants and pure functions only.
#pragma once
#include <cmath>

enum { SCREEN_W = 320, SCREEN_H = 240, SCREEN_BPP = 16 };
enum { TILE_SIZE = 256 };                 // pixels on a side of one tile
enum { ZOOM_DEEPEST = -4, ZOOM_WORLD = 16 };  // zoom levels navigation reaches
enum { ZOOM_STANDARD = 17 };              // the program's zoom z is standard zoom 17 - z

static const float TILE_PX = 256.0f;           // pixels per tile unit
static const float SCREEN_CX = 160.0f;         // screen column of the view centre, pixels
static const float SCREEN_CY = 120.0f;         // screen row of the view centre, pixels
static const int SCREEN_MIDX = 160, SCREEN_MIDY = 120;  // the same as whole pixels

// The standard (slippy map) zoom of program zoom z, and back: one involution.
inline int standardzoom(int z) { return ZOOM_STANDARD - z; }
inline int programzoom(int zoom) { return ZOOM_STANDARD - zoom; }

// Tiles across the world at program zoom z, 2^(17 - z), in double precision.
inline double worldtiles(int z) { return pow(2.0, standardzoom(z)); }

// The screen pixel, in single precision and not yet cut to an integer, of tile
// coordinate v (tile units) for a view whose centre view is drawn at pixel centre.
inline float toscreen(float v, float view, float centre) { return (v - view) * TILE_PX + centre; }
