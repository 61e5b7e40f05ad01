// The view record: where the map is centred, at which zoom and in which view. Only
// mapview.cpp writes it, through the operations below (the loop, the menu, the search
// and the GPS call them); every room reads it.
#pragma once

struct MapView {
    float x;  // view centre column, tile units at zoom z
    float y;  // view centre row, tile units at zoom z
    int z;    // zoom level, ZOOM_DEEPEST (-4) .. ZOOM_WORLD (16, world on 2x2 tiles)
    int s;    // view index 0..22 (13 is no view)
};

extern MapView mapview;  // the view on screen
extern const MapView MAPVIEW_START;  // the first start's view: the whole world in view 4

// Keeps the screen on the world at zoom z, x first: the centre at least half the screen
// inside each edge, or in the middle of a world no larger than the screen. No wrapping.
// Returns 1 when it moved the centre, else 0.
int mapview_clamp();

// Moves the centre by (dx, dy) tile units; the next frame clamps it. Never fails.
void mapview_pan(float dx, float dy);

// One zoom level in (by -1) or out (by 1), about the centre. Returns 1, or 0 when the
// zoom is already at that end of the range (nothing changes).
int mapview_zoom(int by);

// Shows the place (x, y) at zoom z in view s as it is given (a favorite, the default
// view, a search result); the next frame clamps it. Never fails.
void mapview_jump(float x, float y, int z, int s);

// Switches to view s, keeping the place. Never fails.
void mapview_setview(int s);

// Centres the view on the fix (fx, fy), in tile units at zoom z, clamped to the world.
// Returns 1 when that moved the centre a pixel or more; otherwise leaves it where it was
// and returns 0.
int mapview_follow(float fx, float fy);
