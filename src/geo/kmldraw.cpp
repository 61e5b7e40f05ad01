// The drawing of the overlay list over the map: areas, then lines, then point markers.
// Reads kml_list and writes nothing but the surface it is given.
#include "geo/kmldraw.h"

#include "core/geometry.h"
#include "geo/area.h"
#include "geo/gpx.h"

// A screen coordinate truncated toward zero to int and then cut to 16 bits; false when
// it lies outside the int range (or is not a number), where truncation means nothing.
static bool cut16(float v, Sint16 *out)
{
    if (!(v >= -2147483648.0f && v < 2147483648.0f))
        return false;
    *out = (Sint16)(int)v;
    return true;
}

// The screen position of a point, in single precision and not yet cut: the stored
// zoom-16 position scaled by a power of two, which gives the very value the conversion
// at zoom z would, without its trigonometry on every frame.
static void pointscreen(const placemark *node, float x, float y, int z, float *sx, float *sy)
{
    const float *p = (const float *)node->coordinates;
    float scale = gpx_scale(z);
    *sx = toscreen(p[2] * scale, x, SCREEN_CX);
    *sy = toscreen(p[3] * scale, y, SCREEN_CY);
}

bool kml_pointat(const placemark *node, float x, float y, int z, int *sx, int *sy)
{
    if (node->kind != KML_POINT || !node->image || !node->coordinates)
        return false;
    float fx, fy;
    pointscreen(node, x, y, z, &fx, &fy);
    Sint16 cx, cy;
    if (!cut16(fx, &cx) || !cut16(fy, &cy))
        return false;
    *sx = cx;
    *sy = cy;
    return true;
}

static void drawpoint(SDL_Surface *surface, const placemark *node, float x, float y, int z)
{
    if (!node->image || !node->coordinates)
        return;
    float sx, sy;
    pointscreen(node, x, y, z, &sx, &sy);
    SDL_Rect at = {0, 0, 0, 0};
    if (!cut16(sx - (float)(node->image->w / 2), &at.x) ||
        !cut16(sy - (float)(node->image->h / 2), &at.y))
        return;
    SDL_UpperBlit(node->image, nullptr, surface, &at);
}

void kml_display(SDL_Surface *surface, float x, float y, int z)
{
    if (!surface)
        return;
    for (const placemark *n = kml_list; n; n = n->link)
        if (n->kind == KML_AREA && n->coordinates)
            area_draw(surface, (const kml_area *)n->coordinates, x, y, z, n->colour);
    for (const placemark *n = kml_list; n; n = n->link)
        if (n->kind == KML_TRACK)
            gpx_drawline(surface, (const gpx_track *)n->coordinates, x, y, z,
                         n->colour ? n->colour : KML_LINE_COLOUR, n->width);
    for (const placemark *n = kml_list; n; n = n->link)
        if (n->kind == KML_POINT)
            drawpoint(surface, n, x, y, z);
}
