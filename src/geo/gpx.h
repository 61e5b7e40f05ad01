// GPX overlays: reads the waypoints, routes and track segments of one GPX file onto
// kml_list beside the KML placemarks, and draws the lines. gpx_loadfile is the only
// writer of a track; kml_free releases it with its node.
#pragma once
#include <SDL/SDL.h>
#include <cstdint>

// Bounds of some points in tile units at zoom 16 (the world 2 x 2 tiles).
struct gpx_box {
    float left, top, right, bottom;
};

// The points of one GPX line, in one malloc'd block: this header, then count (x, y)
// pairs in tile units at zoom 16, then one box per chunk of GPX_CHUNK segments (chunk k
// holds points k * GPX_CHUNK up to and with (k + 1) * GPX_CHUNK). A node of kind
// KML_TRACK points at one.
struct gpx_track {
    uint32_t count;  // points, at least 2
    uint32_t chunks; // boxes after the points
    gpx_box bounds;  // of every point
};

enum { GPX_CHUNK = 32 };  // segments per culling box

inline const float *gpx_points(const gpx_track *t) { return (const float *)(t + 1); }
inline const gpx_box *gpx_boxes(const gpx_track *t)
{
    return (const gpx_box *)(gpx_points(t) + 2 * (size_t)t->count);
}

// Pushes the waypoints (KML_POINT nodes with the current marker, named as in the file)
// and the lines (KML_TRACK nodes: each rte, each trkseg of a trk) of one GPX file onto
// kml_list in document order. A file that does not parse, whose root is not <gpx>, that
// holds more than the point limit or meets no memory adds nothing.
void gpx_loadfile(const char *path);

// Draws one track as translucent blue segments for the view centre (x, y) at zoom z;
// segments wholly off the surface cost a few comparisons per chunk of them.
void gpx_drawtrack(SDL_Surface *surface, const gpx_track *track, float x, float y, int z);
