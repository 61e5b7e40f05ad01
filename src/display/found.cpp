// The found-place mark: where it is and the view it belongs to. Only found_mark and
// found_draw write them.
#include "display/found.h"

#include "core/geometry.h"
#include "core/mapview.h"

// Concentric squares from the outside in: black, red, white; sizes in pixels.
static const struct {
    int size;
    Uint8 r, g, b;
} RINGS[] = {
    {FOUND_SIZE, 0, 0, 0},
    {FOUND_SIZE - 2, 255, 0, 0},
    {3, 255, 255, 255},
};

static bool marked;         // a mark is set
static bool placed;         // the view it belongs to is known (its first frame was drawn)
static float mark_x, mark_y;  // the place, tile units at mark_z
static int mark_z;          // zoom level of mark_x, mark_y
static MapView shown_at;    // the view the mark is drawn on

void found_mark(float x, float y, int z)
{
    marked = true;
    placed = false;
    mark_x = x;
    mark_y = y;
    mark_z = z;
}

int found_shown() { return marked ? 1 : 0; }

void found_draw(SDL_Surface *surface)
{
    if (!marked)
        return;
    // The first frame after the mark fixes its view (the frame clamps the position
    // the search gave); any other view after that ends it.
    if (!placed) {
        shown_at = mapview;
        placed = true;
    }
    if (mapview.x != shown_at.x || mapview.y != shown_at.y || mapview.z != shown_at.z ||
        mapview.s != shown_at.s || mapview.z != mark_z) {
        marked = false;
        return;
    }
    if (!surface)
        return;
    float fx = toscreen(mark_x, mapview.x, SCREEN_CX), fy = toscreen(mark_y, mapview.y, SCREEN_CY);
    if (fx < -FOUND_SIZE || fx > SCREEN_W + FOUND_SIZE || fy < -FOUND_SIZE || fy > SCREEN_H + FOUND_SIZE)
        return;  // clamped away from the place: nothing of it on screen
    int cx = (int)fx, cy = (int)fy;
    for (const auto &ring : RINGS) {
        SDL_Rect r = {(Sint16)(cx - ring.size / 2), (Sint16)(cy - ring.size / 2), (Uint16)ring.size,
                      (Uint16)ring.size};
        SDL_FillRect(surface, &r, SDL_MapRGB(surface->format, ring.r, ring.g, ring.b));
    }
}
