// The filled inside of a KML polygon: its block (one per KML_AREA node, made by the KML
// reader) and its drawing. area_draw keeps only scratch buffers between calls.
#pragma once
#include <SDL/SDL.h>

#include <cstdint>

#include "geo/gpx.h"

// The inside of one polygon in one malloc'd block: this header, then rings ring ends
// (uint32_t: one past the ring's last point), then count (x, y) float pairs in stored
// units (gpx.h). Filled by the even-odd rule, so inner rings are holes. A node of kind
// KML_AREA points at one.
struct kml_area {
    uint32_t count;  // points of every ring
    uint32_t rings;  // ring ends after the header
    gpx_box bounds;  // of every point
};

inline const uint32_t *kml_ringends(const kml_area *a) { return (const uint32_t *)(a + 1); }
inline const float *kml_areapoints(const kml_area *a)
{
    return (const float *)(kml_ringends(a) + a->rings);
}

// Fills the area in colour (RGBA) by the even-odd rule for the view centre (x, y) at zoom
// z, a pixel where its centre lies inside; nothing when it cannot reach the surface or the
// scratch cannot grow.
void area_draw(SDL_Surface *surface, const kml_area *a, float x, float y, int z, Uint32 colour);
