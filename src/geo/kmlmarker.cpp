// The overlays' marker images: every image loaded for a marker and every tinted copy,
// owned here. Only the functions below write kml_images and kml_tints; kml_dropunused
// clears kml_marker when it frees it.
#include "geo/kmlmarker.h"

#include <SDL/SDL_image.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "core/files.h"
#include "geo/overlay.h"
#include "tiles/imagecheck.h"

// ---- marker state ------------------------------------------------------------------
static SDL_Surface **kml_images;               // every marker image loaded here, owned
static size_t kml_image_count;                 // images in kml_images
static size_t kml_image_room;                  // slots allocated in kml_images

// A marker tinted by an IconStyle colour; the copy is one of kml_images.
struct Tint {
    SDL_Surface *base;
    Uint32 colour;  // RGBA
    SDL_Surface *copy;
};
static std::vector<Tint> kml_tints;            // tinted markers made so far, for reuse

enum { MARKER_BYTES_MAX = 256 << 10 };         // largest marker image file read, bytes

// ---- marker images -----------------------------------------------------------------
// Takes ownership of a freshly loaded image (or NULL) and gives it back; NULL, with the
// image freed, when there is no room to keep it.
SDL_Surface *kml_keepimage(SDL_Surface *image)
{
    if (!image)
        return nullptr;
    if (kml_image_count == kml_image_room) {
        size_t room = kml_image_room ? 2 * kml_image_room : 8;
        SDL_Surface **grown = (SDL_Surface **)realloc(kml_images, room * sizeof *grown);
        if (!grown) {
            SDL_FreeSurface(image);
            return nullptr;
        }
        kml_images = grown;
        kml_image_room = room;
    }
    kml_images[kml_image_count++] = image;
    return image;
}

// A marker image from a PNG or JPEG file that passes the tile check, or NULL.
SDL_Surface *kml_loadmarker(const char *path)
{
    std::vector<unsigned char> bytes(MARKER_BYTES_MAX + 1);
    long n = file_read(path, bytes.data(), bytes.size());
    if (n < 0)
        return nullptr;
    const char *problem = n > MARKER_BYTES_MAX ? "larger than the marker limit of 256 KiB" : image_check(bytes.data(), (size_t)n);
    if (problem) {
        fprintf(stderr, "%s: %s, not used\n", path, problem);
        return nullptr;
    }
    SDL_RWops *rw = SDL_RWFromConstMem(bytes.data(), (int)n);
    return rw ? IMG_Load_RW(rw, 1) : nullptr;
}

// A copy of image with every pixel's colour and opacity multiplied by colour (RGBA), as
// KML's IconStyle colour tints an icon; made once per image and colour. NULL for no image
// or when memory runs out.
SDL_Surface *kml_tinted(SDL_Surface *image, Uint32 colour)
{
    if (!image)
        return nullptr;
    for (const Tint &t : kml_tints)
        if (t.base == image && t.colour == colour)
            return t.copy;
    SDL_Surface *copy = SDL_ConvertSurface(image, image->format, image->flags);
    if (!copy || SDL_LockSurface(copy) != 0) {
        SDL_FreeSurface(copy);
        return nullptr;
    }
    Uint32 cr = colour >> 24, cg = (colour >> 16) & 0xFF, cb = (colour >> 8) & 0xFF, ca = colour & 0xFF;
    const SDL_PixelFormat *f = copy->format;
    int bpp = f->BytesPerPixel;
    for (int y = 0; y < copy->h; y++) {
        Uint8 *row = (Uint8 *)copy->pixels + y * copy->pitch;
        for (int x = 0; x < copy->w; x++) {
            Uint8 *p = row + x * bpp;
            Uint32 v = 0;
            memcpy(&v, p, bpp);  // little- or big-endian alike: the pixel's own bytes back
            if (bpp < 4 && SDL_BYTEORDER == SDL_BIG_ENDIAN)
                v >>= 8 * (4 - bpp);
            Uint8 r, g, b, a;
            SDL_GetRGBA(v, f, &r, &g, &b, &a);
            v = SDL_MapRGBA(f, (Uint8)(r * cr / 255), (Uint8)(g * cg / 255), (Uint8)(b * cb / 255),
                            (Uint8)(a * ca / 255));
            if (bpp < 4 && SDL_BYTEORDER == SDL_BIG_ENDIAN)
                v <<= 8 * (4 - bpp);
            memcpy(p, &v, bpp);
        }
    }
    SDL_UnlockSurface(copy);
    if (!f->Amask && ca < 255)
        SDL_SetAlpha(copy, SDL_SRCALPHA, (Uint8)ca);
    if (!kml_keepimage(copy))
        return nullptr;
    kml_tints.push_back(Tint{image, colour, copy});
    return copy;
}

// Frees the images that no node points at any more (the list was freed or they were
// never used); marker is cleared when it was one of them.
void kml_dropunused()
{
    std::unordered_set<SDL_Surface *> used;
    for (const placemark *n = kml_list; n; n = n->link)
        if (n->image)
            used.insert(n->image);
    size_t kept = 0;
    for (size_t i = 0; i < kml_image_count; i++) {
        SDL_Surface *image = kml_images[i];
        if (used.count(image)) {
            kml_images[kept++] = image;
            continue;
        }
        if (kml_marker == image)
            kml_marker = nullptr;
        SDL_FreeSurface(image);
    }
    kml_image_count = kept;
    // A tint whose copy or base went is made again when asked for.
    kml_tints.erase(std::remove_if(kml_tints.begin(), kml_tints.end(),
                                   [&](const Tint &t) { return !used.count(t.copy) || !used.count(t.base); }),
                    kml_tints.end());
}
