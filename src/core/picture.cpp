// Reading a picture file whole through the safe reader, then decoding it from memory.
#include "core/picture.h"

#include <SDL/SDL_image.h>

#include <cstdio>
#include <vector>

#include "core/files.h"

SDL_Surface *picture_load(const char *path)
{
    std::vector<unsigned char> bytes((size_t)PICTURE_BYTES_MAX + 1);
    long n = file_read(path, bytes.data(), bytes.size());
    if (n < 0)
        return nullptr;
    if (n > PICTURE_BYTES_MAX) {
        fprintf(stderr, "%s: larger than %ld KiB, not read\n", path, PICTURE_BYTES_MAX >> 10);
        return nullptr;
    }
    SDL_RWops *rw = SDL_RWFromConstMem(bytes.data(), (int)n);
    return rw ? IMG_Load_RW(rw, 1) : nullptr;
}
