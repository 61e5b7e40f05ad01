// Fuzz target of the check tile bodies pass before decoding: whatever it accepts, PNG's
// and JPEG's decoders turn into a picture of at most IMAGE_SIDE_MAX pixels a side (or
// refuse), and no body makes it read past its end.
#include <SDL/SDL.h>
#include <SDL/SDL_image.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common.h"
#include "tiles/imagecheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // A copy of exactly size bytes, so that ASan sees any read past the end.
    uint8_t *bytes = (uint8_t *)malloc(size ? size : 1);
    if (!bytes)
        return 0;
    memcpy(bytes, data, size);
    const char *problem = image_check(bytes, size);
    if (!problem) {
        SDL_RWops *rw = SDL_RWFromConstMem(bytes, (int)size);
        SDL_Surface *image = nullptr;
        if (rw && IMG_isPNG(rw))
            image = IMG_LoadPNG_RW(rw);
        else if (rw && IMG_isJPG(rw))
            image = IMG_LoadJPG_RW(rw);
        if (rw)
            SDL_RWclose(rw);
        if (image && (image->w > IMAGE_SIDE_MAX || image->h > IMAGE_SIDE_MAX))
            fuzz_fail("a body the check let through decoded larger than a tile may be");
        SDL_FreeSurface(image);
    }
    free(bytes);
    return 0;
}
