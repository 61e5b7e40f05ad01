// The names a vector map's tiles offer (vector_labels), placed on the composed frame at
// screen size and drawn with a halo (display/labelpicture.h). Reads the labels the tiles
// keep and draws on the surface it is given; keeps the names of the frame drawn last.
#pragma once
#include <SDL/SDL.h>

#include <cstdint>
#include <vector>

#include "display/labels.h"  // LABEL_CHARS, labeltext
#include "tiles/vector.h"

enum { MAPLABELS_MAX = 48 };  // names placed on one frame at most

// One tile's labels on the frame: its list and the frame pixel of its top-left corner.
struct LabelTile {
    const std::vector<VectorLabel> *labels;  // not owned; NULL for none
    int px, py;
};

// One name as placed: what placemaplabels decided and paintmaplabels draws.
struct PlacedLabel {
    char text[2 * LABEL_CHARS + 2];  // as labeltext gives it; a long point name as two
                                     // such halves with a space between them
    uint8_t kind;                    // VectorLabelKind
    uint16_t colour;                 // RGB565 of the text
    uint32_t hash;                   // of the name as the tile offers it, and its kind
    uint8_t split;                   // where the second line starts in text, 0 for one
    int cx, cy;                      // centre of the text on the frame, pixels
    int sx, sy;                      // a road name's start on its line (a point name's
                                     // centre), pixels
    int angle;                       // direction of the text, degrees from -90 to 85 by
                                     // 5 (0 reads left to right, -90 upwards)
    SDL_Rect box;                    // bounds of the text and its halo on the frame
};

// Places the labels of n tiles on a frame of w x h pixels (at most SCREEN_W x SCREEN_H)
// at standard zoom `zoom`: by kind (most important first), then rank, each name once
// (the first that fits), none overlapping another, none crossing the frame's edge, none
// on covered (a part of the frame drawn over later; NULL for none), a long point name on
// two lines, road names along a near-straight stretch of their line. A name among the
// nprior of prior (the frame before, moved into this frame's pixels) that lies where it
// lay goes first among those of its kind and rank, and there while it fits. Writes at
// most max into out and returns their count; 0 without a font.
int placemaplabels(const LabelTile *tiles, int n, int zoom, int w, int h, PlacedLabel *out, int max,
                   const SDL_Rect *covered = nullptr, const PlacedLabel *prior = nullptr, int nprior = 0);

// Places the labels of n tiles on frame as placemaplabels does and draws them; writes
// the names placed into placed (MAPLABELS_MAX of them, or NULL) and returns their
// count. Draws nothing without a font or labels.
int paintmaplabels(SDL_Surface *frame, const LabelTile *tiles, int n, int zoom, const SDL_Rect *covered = nullptr,
                   const PlacedLabel *prior = nullptr, int nprior = 0, PlacedLabel *placed = nullptr);

// Draws the labels of the vector tiles of the frame of view s (and of its base view)
// centred on (x, y) at zoom z, as compose() lays the tiles out, none under the view's
// attribution, those of the frame before held where they were while the zoom and view
// stay. Where no tile offers labels (a raster view) the frame is left as it is.
void drawmaplabels(SDL_Surface *frame, float x, float y, int z, int s);
