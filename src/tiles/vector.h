// Vector tiles drawn with the built-in style (tiles/vstyle.cpp) into the 256-pixel tiles
// that go through the memory ring, and the labels each drawn tile offers the frame. The
// tile path (cache, local sources, overzoom) alone calls vector_draw; the display reads
// the labels.
#pragma once
#include <SDL/SDL.h>
#include <cstdint>
#include <string>
#include <vector>

#include "tiles/key.h"
#include "tiles/labelkind.h"  // VectorLabelKind


// One label a drawn tile offers; the display places, thins and draws them at screen size.
struct VectorLabel {
    std::string text;           // UTF-8, as the tile names it
    uint8_t kind;               // VectorLabelKind
    uint16_t rank;              // among labels: lower is placed first and wins (a
                                // larger place, a capital, a wider road)
    uint16_t colour;            // RGB565 of the text; its halo is the map's background
    int16_t x, y;               // point labels: the anchor in pixels of the drawn tile,
                                // possibly outside 0..255 (the tile's buffer)
    std::vector<int16_t> line;  // road labels: the line as x, y pairs in tile pixels;
                                // empty for point labels
};

// Draws tile k from the vector tile bytes of source tile src (src is k, or an ancestor of
// k when k lies past the source's deepest level: its geometry is drawn at k's zoom) in
// the screen's format, and keeps the labels of k for vector_labels. Returns NULL when the
// bytes are no valid vector tile (one line on standard error per view), or when there is
// no memory.
SDL_Surface *vector_draw(const void *bytes, int count, TileKey src, TileKey k);

// The labels of tile k kept by its vector_draw, or NULL when k was not drawn from a vector
// tile or its labels are no longer kept. Valid until the next vector_draw.
const std::vector<VectorLabel> *vector_labels(TileKey k);
