// The preload's walk: the order in which the preload asks gettile for the tiles around
// the view centre, level by level, row by row, the base view of a hybrid before the
// view, and how many of them it asks for. Reads the view; writes only the walks it is
// given. The menu's preload walks it.
#pragma once
#include "tiles/key.h"

// One place in the walk.
struct Walk {
    int levels;  // zoom levels the walk goes in from z, 1..9
    int level;   // zoom levels in from z, 1..levels; past levels at the end
    float X, Y;  // the view centre in tile units at zoom z - level
    double half; // 2^level: tiles from the centre to the edge of the square
    int r, c;    // the tile's row and column
    int layer;   // 0: the base view of a hybrid, 1: the view itself
};

// The walk's first key, from the view as it is now, over the next levels zoom levels
// in. Never fails.
Walk walk_start(int levels);

// Steps to the next key; returns 1 when it begins another tile (another place of the
// square), 0 when it moves from a hybrid's base view to the view of the same place.
int walk_next(Walk &w);

// 1 when the walk has passed its last key.
int walk_done(const Walk &w);

// The key at the walk's place.
TileKey walk_key(const Walk &w);

// 1 for the keys the preload does not ask for: a local view's tiles are had without
// the network, and the preload leaves them, and the memory ring, alone.
int walk_skipped(const TileKey &k);

// The keys a whole walk over levels zoom levels from the view as it is now asks gettile
// for (skipped ones not counted), worked out without walking them. Never fails.
long walk_count(int levels);
