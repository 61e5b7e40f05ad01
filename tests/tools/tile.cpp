// orvista-tile: a block of tiles of one view drawn by the program's own tile path (the
// local sources, the decoders, overzoom) into one binary PPM on standard output, for the
// tests that compose the frames the program must show from the tiles it must draw; or
// the program's whole first frame.
//
//   orvista-tile URLS VIEW ZOOM COLUMN ROW [COLUMNS ROWS]
//   orvista-tile --frame DIR
//   orvista-tile --names URLS VIEW ZOOM
//
// URLS is the urls.txt to read (its relative paths are taken from its directory), ZOOM
// the standard zoom, COLUMN and ROW the top-left tile (rows from the north), COLUMNS x
// ROWS the block (1 x 1 unsaid). A tile outside the world is black, a tile that cannot
// be had is the program's "not available" tile (data/na.png beside URLS; black without).
// Pixels are the 16-bit screen's, widened as SDL_GetRGB widens them. With --frame, the
// program starts in DIR as it would there (its urls.txt, data/ and state files) under
// the dummy driver, and its first frame, names and panels and all, is the picture.
// With --names, frames of the screen's size panned over the whole world at ZOOM by half
// a screen are laid out as the map lays them out, and the country names placed on any of
// them are written once each, one a line (the figure of which countries the overview
// names at a level).
// Exit status 2 for bad words.
#include <SDL/SDL.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "app/init.h"
#include "core/paths.h"
#include "core/picture.h"
#include "core/screen.h"
#include "display/maplabels.h"
#include "tiles/cache.h"
#include "tiles/decode.h"
#include "tiles/views.h"

static const int TILE = 256;        // pixels across a tile
static const int MOST_TILES = 64;   // tiles a block may hold, across or down

// The word as a whole number in lo..hi, else exits with status 2.
static int number(const char *word, int lo, int hi)
{
    char *end = nullptr;
    long v = strtol(word, &end, 10);
    if (!*word || *end || v < lo || v > hi) {
        fprintf(stderr, "orvista-tile: \"%s\" is not a number in %d..%d\n", word, lo, hi);
        exit(2);
    }
    return (int)v;
}

// The pixels of t into rgb, a picture w pixels wide, with t's top left at (x0, y0).
static void copyrgb(SDL_Surface *t, std::vector<unsigned char> &rgb, int w, int x0, int y0)
{
    SDL_LockSurface(t);
    int bpp = t->format->BytesPerPixel;
    for (int j = 0; j < t->h; j++) {
        const Uint8 *line = (const Uint8 *)t->pixels + j * t->pitch;
        unsigned char *out = &rgb[(((size_t)y0 + j) * w + (size_t)x0) * 3];
        for (int i = 0; i < t->w; i++) {
            Uint32 v = 0;
            if (bpp == 2)
                v = ((const Uint16 *)line)[i];
            else if (bpp == 4)
                v = ((const Uint32 *)line)[i];
            else
                for (int b = 0; b < bpp; b++)
                    v |= (Uint32)line[i * bpp + b] << (8 * b);
            SDL_GetRGB(v, t->format, &out[3 * i], &out[3 * i + 1], &out[3 * i + 2]);
        }
    }
    SDL_UnlockSurface(t);
}

// Writes rgb, w x h pixels, as a binary PPM to standard output; 1 when that failed.
static int writeppm(const std::vector<unsigned char> &rgb, int w, int h)
{
    printf("P6\n%d %d\n255\n", w, h);
    fwrite(rgb.data(), 1, rgb.size(), stdout);
    fflush(stdout);
    return ferror(stdout) ? 1 : 0;
}

// The first frame of the program started in dir.
static int firstframe(const char *dir)
{
    if (chdir(dir) != 0) {
        fprintf(stderr, "orvista-tile: cannot enter %s\n", dir);
        return 1;
    }
    init();  // ends the process with its reason when it cannot start
    int w = video_screen->w, h = video_screen->h;
    std::vector<unsigned char> rgb((size_t)w * h * 3, 0);
    copyrgb(video_screen, rgb, w, 0, 0);
    return writeppm(rgb, w, h);
}

// The country names placed on frames panned over the world at standard zoom `zoom` of
// view (urls.txt and data/ already read, a font open), written one a line.
static int countrynames(int view, int zoom)
{
    const int W = 320, H = 240;  // the screen
    long n = 1L << zoom, world = n * TILE;
    std::set<std::string> seen;
    // A world narrower than the screen is one frame, centred; a wider one is panned over.
    long ytop = world > H ? 0 : (world - H) / 2, yend = world > H ? world - H / 2 : ytop + 1;
    long xleft = world > W ? 0 : (world - W) / 2, xend = world > W ? world : xleft + 1;
    for (long y0 = ytop; y0 < yend; y0 += H / 2)
        for (long x0 = xleft; x0 < xend; x0 += W / 2) {
            LabelTile tiles[MOST_TILES];
            int nt = 0;
            for (long r = y0 < 0 ? 0 : y0 / TILE; r < n && r * TILE < y0 + H; r++)
                for (long c = (x0 - (TILE - 1)) / TILE; c * TILE < x0 + W && nt < MOST_TILES; c++) {
                    long wc = ((c % n) + n) % n;  // the world wraps east and west
                    if (world <= W && c != wc)
                        continue;
                    TileKey k = {(int32_t)wc, (int32_t)r, (int8_t)(17 - zoom), (int8_t)view};
                    gettile(k);
                    tiles[nt++] = {vector_labels(k), (int)(c * TILE - x0), (int)(r * TILE - y0)};
                }
            PlacedLabel placed[MAPLABELS_MAX];
            int m = placemaplabels(tiles, nt, zoom, W, H, placed, MAPLABELS_MAX);
            for (int i = 0; i < m; i++)
                if (placed[i].kind == VL_COUNTRY)
                    seen.insert(placed[i].text);
        }
    for (const std::string &name : seen)
        printf("%s\n", name.c_str());
    return ferror(stdout) ? 1 : 0;
}

int main(int argc, char **argv)
{
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    if (argc == 3 && strcmp(argv[1], "--frame") == 0)
        return firstframe(argv[2]);
    int names = argc == 5 && strcmp(argv[1], "--names") == 0;
    if (names) {
        argv++;
        argc = 4;
    } else if (argc != 6 && argc != 8) {
        fprintf(stderr, "usage: orvista-tile URLS VIEW ZOOM COLUMN ROW [COLUMNS ROWS]\n"
                        "       orvista-tile --frame DIR\n"
                        "       orvista-tile --names URLS VIEW ZOOM\n");
        return 2;
    }
    int view = number(argv[2], 0, VIEWS - 1);
    int zoom = number(argv[3], -2, 17 + 2);   // standard zooms, as tile keys allow
    int col0 = names ? 0 : number(argv[4], -MOST_TILES, 1 << 20);
    int row0 = names ? 0 : number(argv[5], -MOST_TILES, 1 << 20);
    int cols = argc == 8 ? number(argv[6], 1, MOST_TILES) : 1;
    int rows = argc == 8 ? number(argv[7], 1, MOST_TILES) : 1;

    if (SDL_Init(SDL_INIT_VIDEO) != 0 || init_video() != 0) {
        fprintf(stderr, "orvista-tile: no video: %s\n", SDL_GetError());
        return 1;
    }
    media_na = tile_convert(picture_load(beside(argv[1], "data/na.png").c_str()));
    if (readurls(argv[1]) != 0)
        return 1;
    if (names) {
        if (TTF_Init() == -1 || !(media_font = TTF_OpenFont(beside(argv[1], FONT_FILE).c_str(), FONT_POINTS))) {
            fprintf(stderr, "orvista-tile: no font beside %s\n", argv[1]);
            return 1;
        }
        return countrynames(view, zoom);
    }

    int w = cols * TILE, h = rows * TILE;
    std::vector<unsigned char> rgb((size_t)w * h * 3, 0);
    long n = zoom >= 0 && zoom < 31 ? 1L << zoom : 0;
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < cols; c++) {
            long x = col0 + c, y = row0 + r;
            if (x < 0 || y < 0 || x >= n || y >= n)
                continue;
            SDL_Surface *t = gettile({(int32_t)x, (int32_t)y, (int8_t)(17 - zoom), (int8_t)view});
            if (t && t->w == TILE && t->h == TILE)
                copyrgb(t, rgb, w, c * TILE, r * TILE);
        }
    int failed = writeppm(rgb, w, h);
    SDL_Quit();
    return failed;
}
