// Fuzz target of vector drawing: the first byte says how many levels past its source the
// tile is drawn (0..7), the second which part of the source it is; the rest is a tile
// body. A drawn tile is 256 pixels square in 16 bits, and its labels are named, their
// lines whole points and their point anchors inside the tile; a refused one keeps no
// labels. The same bytes drawn again give the same pixels.
#include <SDL/SDL.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "common.h"
#include "tiles/vector.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready = (fuzz_rundir(), fuzz_video(), true);
    (void)ready;
    if (size < 2)
        return 0;
    int depth = data[0] & 7, part = data[1];
    int span = 1 << depth;
    TileKey src{37, 21, 17 - 6, 11};
    TileKey k{(src.x << depth) + part % span, (src.y << depth) + (part >> 4) % span, src.z - depth, 11};
    std::vector<uint16_t> first;
    for (int round = 0; round < 2; round++) {
        SDL_Surface *s = nullptr;
        fuzz_stderr([&] { s = vector_draw(data + 2, (int)(size - 2), src, k); });
        const std::vector<VectorLabel> *labels = vector_labels(k);
        if (!s) {
            if (labels)
                fuzz_fail("a refused tile keeps labels");
            return 0;
        }
        if (s->w != 256 || s->h != 256 || s->format->BytesPerPixel != 2)
            fuzz_fail("a drawn tile not 256 pixels square in 16 bits");
        if (!labels)
            fuzz_fail("a drawn tile without its labels");
        for (const VectorLabel &l : *labels) {
            if (l.text.empty() || l.kind > VL_OTHER || l.line.size() % 2)
                fuzz_fail("a label without a name, of no kind, or with half a point");
            if (l.line.empty() && (l.x < 0 || l.y < 0 || l.x > 255 || l.y > 255))
                fuzz_fail("a point label outside its tile");
        }
        std::vector<uint16_t> pixels(256 * 256);
        for (int y = 0; y < 256; y++)
            memcpy(&pixels[(size_t)y * 256], (const uint8_t *)s->pixels + (size_t)y * s->pitch, 512);
        SDL_FreeSurface(s);
        if (round == 0)
            first.swap(pixels);
        else if (pixels != first)
            fuzz_fail("the same bytes drawn twice differ");
    }
    return 0;
}
