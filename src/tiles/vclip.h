// Scaling and clipping of a vector tile's geometry into the raster units (core/raster.h)
// of the 256-pixel tile it is drawn into, possibly levels below the source tile, with a
// margin so that lines never end at the tile's edges. Pure functions; no state.
#pragma once
#include <cstdint>
#include <vector>

#include "core/raster.h"
#include "tiles/key.h"
#include "tiles/mvt.h"

// The box geometry is clipped to: the tile and a margin of 64 pixels, raster units.
enum : int64_t { VCLIP_LO = -64 * RASTER_ONE, VCLIP_HI = (256 + 64) * RASTER_ONE };

// How the units of one layer of source tile src become raster units of tile k.
struct VClip {
    int shift;      // extent a power of two: (p << shift), or >> -shift when shift < 0
    bool pow2;
    bool narrow;    // the source's own level and shift <= 6: 32-bit arithmetic suffices
    int64_t scale;  // else p * scale / extent
    int64_t extent;
    int64_t ox, oy; // the drawn tile's corner, raster units from the source's corner
    int64_t x0, y0, x1, y1;  // the margin box in source units, a unit wider each side
};

// The scaling of a layer of extent units across from src to k, depth levels below it
// (0..22; k within src). Never fails.
VClip vclip_make(uint32_t extent, int depth, TileKey src, TileKey k);

// Source coordinate p in raster units of the source's corner (p cut to +-2^24 first).
int64_t vclip_scale(const VClip &t, int32_t p);

// The count points in raster units of the drawn tile, as x y pairs into ring, points
// within half a pixel of the one before dropped (the last stays). Returns false, ring
// empty, when they lie wholly outside the margin box; boxed says whether they lie
// wholly inside it (no clipping needed).
bool vclip_read(const MvtPoint *points, uint32_t count, const VClip &t, std::vector<int64_t> &ring,
                bool &boxed);

// Clips the closed ring in ring to the margin box (Sutherland-Hodgman), in place;
// clipped is scratch room. Overflows nowhere, whatever the coordinates.
void vclip_ring(std::vector<int64_t> &ring, std::vector<int64_t> &clipped);

// Clips segment a-b to the margin box; false when none of it is inside.
bool vclip_segment(int64_t &ax, int64_t &ay, int64_t &bx, int64_t &by);
