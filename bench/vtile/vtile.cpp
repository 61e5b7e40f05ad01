// The vector figures' program: decodes, and draws through vector_draw when the build has
// the vector drawing, one tile body a given number of times, and says what it held and
// the wall time a tile took. scripts/bench runs it on the desktop and, built for the
// handhelds, under user-mode emulation to count its instructions (bench/vtile/count.py).
// It owns nothing beyond its own run.
//   orvista_vtile FILE RUNS [Z X Y [OUT.bmp]]
// Z X Y: the tile's standard zoom and numbers; OUT.bmp: the last tile drawn, to look at
// beside mapnik's (bench/vtile/mapnik_tile.py writes its PNG).
#include <SDL/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "tiles/key.h"
#include "tiles/mvt.h"
#ifdef ORVISTA_VECTOR_DRAW
#include "app/init.h"
#include "tiles/vector.h"
#endif

static double now_ms()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

int main(int argc, char **argv)
{
    if (argc != 3 && argc != 6 && argc != 7) {
        fprintf(stderr, "usage: %s FILE RUNS [Z X Y [OUT.bmp]]\n", argv[0]);
        return 2;
    }
    FILE *f = fopen(argv[1], "rb");
    if (!f) {
        perror(argv[1]);
        return 1;
    }
    std::vector<char> bytes;
    char buf[65536];
    for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;)
        bytes.insert(bytes.end(), buf, buf + n);
    fclose(f);
    int runs = atoi(argv[2]);
    bool placed = argc >= 6;
    int zoom = placed ? atoi(argv[3]) : 14;
    TileKey k = {placed ? atoi(argv[4]) : 0, placed ? atoi(argv[5]) : 0, 17 - zoom, 0};
    const char *picture = argc == 7 ? argv[6] : nullptr;
    MvtTile t;
    const char *why = "";
#ifdef ORVISTA_VECTOR_DRAW
    const char *mode = "decode and draw";
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    if (SDL_Init(SDL_INIT_VIDEO) != 0 || init_video() != 0) {
        fprintf(stderr, "no video: %s\n", SDL_GetError());
        return 1;
    }
#else
    const char *mode = "decode";
#endif
    if (mvt_decode(bytes.data(), bytes.size(), t, &why) != 0) {
        fprintf(stderr, "%s: %s\n", argv[1], why);
        return 1;
    }
    size_t layers = t.layers.size(), features = t.features.size(), points = t.points.size();
    double start = now_ms();
    for (int i = 0; i < runs; i++) {
#ifdef ORVISTA_VECTOR_DRAW
        // The drawing keeps the source tiles it decoded last (a deeper tile drawn from
        // one reuses it): the runs name four views in turn, so each decodes its tile as
        // a new one does.
        TileKey key = k;
        key.s = i % 4;
        SDL_Surface *s = vector_draw(bytes.data(), (int)bytes.size(), key, key);
        if (!s) {
            fprintf(stderr, "%s: not drawn\n", argv[1]);
            return 1;
        }
        if (picture && i == runs - 1 && SDL_SaveBMP(s, picture) != 0) {
            fprintf(stderr, "%s: %s\n", picture, SDL_GetError());
            return 1;
        }
        SDL_FreeSurface(s);
#else
        if (mvt_decode(bytes.data(), bytes.size(), t, &why) != 0)
            return 1;
#endif
    }
    double ms = runs ? (now_ms() - start) / runs : 0;
    printf("mode\t%s\nbytes\t%zu\nlayers\t%zu\nfeatures\t%zu\npoints\t%zu\nruns\t%d\nms_per_tile\t%.3f\n", mode,
           bytes.size(), layers, features, points, runs, ms);
    (void)k;
    (void)picture;
    return 0;
}
