// Fuzz target of the four state files: data/config.dat, data/disk.dat,
// data/favorite.dat and data/lastview.dat of any length and content (the last also as a
// whole record of any place, whose check holds) are read as start-up reads them, drawn in
// the menu, written back as quit writes them, and must then read back the same.
#include <SDL/SDL_image.h>
#include <SDL/SDL_ttf.h>
#include <unistd.h>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/lastview.h"
#include "app/state.h"
#include "common.h"
#include "core/config.h"
#include "core/mapview.h"
#include "core/screen.h"
#include "tiles/cache.h"
#include "tiles/disk.h"
#include "tiles/memory.h"
#include "ui/favorite.h"
#include "ui/menu.h"

static const size_t CONFIG_MAX = 40;     // bytes of config.dat tried: past its 28
static const size_t DISK_MAX = 4 + 12 * 300;  // bytes of disk.dat tried
static const size_t FAVORITE_MAX = 6400;      // bytes of favorite.dat tried: past its 6336
static const size_t LASTVIEW_MAX = 40;        // bytes of lastview.dat tried: past its 28
static const int32_t SIZE_LIMIT = 4096;  // largest cache_size tried here, tiles (see below)
static const int RESIZE_LIMIT = 512;     // largest size the menu's resize is asked for

// The cache_size that config_load gives for these bytes over the defaults.
static int32_t readsize(const std::string &bytes)
{
    unsigned char b[4] = {0x40, 0x06, 0x00, 0x00};
    memcpy(b, bytes.data(), bytes.size() < 4 ? bytes.size() : 4);
    int32_t v;
    memcpy(&v, b, 4);
    return v;
}

// Sizes over the limit are folded into it: every index is allocated and written whole,
// and a size in the millions costs megabytes per run. Negative ones stay as they are.
static void limitsize(std::string &bytes)
{
    int32_t v = readsize(bytes);
    if (v <= SIZE_LIMIT || bytes.size() < 2)
        return;
    int32_t folded = v % (SIZE_LIMIT + 1);
    for (size_t i = 0; i < bytes.size() && i < 4; i++)
        bytes[i] = (char)((uint32_t)folded >> (8 * i));
}

static void writeoptional(const char *path, bool present, const std::string &bytes)
{
    unlink(path);
    if (present)
        fuzz_writefile(path, bytes.data(), bytes.size());
}

// Loads the files as start-up does, from the first start's view; lastview_load's answer.
static int loadall()
{
    config_defaults();
    config_load();
    mapview = MAPVIEW_START;
    int restored = lastview_load();
    diskindex_load();
    favorite_load();
    return restored;
}

static bool sameview(const MapView &a, const MapView &b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z && a.s == b.s;
}

// The view start-up must show for these lastview.dat bytes: the record's when it was
// taken, else the first start's.
static void checkview(const std::string &lastfile, bool present, int restored)
{
    if (!restored) {
        if (!sameview(mapview, MAPVIEW_START))
            fuzz_fail("a last view not taken moved the map");
        return;
    }
    if (!present || lastfile.size() != sizeof(LastView))
        fuzz_fail("a last view was taken from a file that is no record");
    LastView r;
    memcpy(&r, lastfile.data(), sizeof r);
    if (!sameview(mapview, MapView{r.x, r.y, r.z, r.s}))
        fuzz_fail("the view is not the last view's record");
}

static void checkindex(const std::string &diskfile, bool diskpresent)
{
    int32_t size = config.cache_size;
    if (size < 0) {
        if (disk_size != 0 || disk_next != 0)
            fuzz_fail("a negative cache_size left a disk index");
        return;
    }
    if (disk_size != size)
        fuzz_fail("disk index not of cache_size entries");
    if (size > 0 && (disk_next < 0 || disk_next >= size))
        fuzz_fail("disk_next outside the ring");
    // Whole entries present in the file are taken, the rest are zero.
    size_t whole = diskpresent && diskfile.size() >= 4 ? (diskfile.size() - 4) / 12 : 0;
    for (int32_t n = 0; n < size; n++) {
        DiskEntry want{};
        if ((size_t)n < whole) {
            memcpy(&want, diskfile.data() + 4 + 12 * n, 10);
        }
        if (disk_index[n].x != want.x || disk_index[n].y != want.y || disk_index[n].z != want.z ||
            disk_index[n].s != want.s)
            fuzz_fail("disk index entry differs from the file");
    }
}

// The bytes of data/disk.dat that writing the index in memory whole gives.
static std::string indexbytes()
{
    std::string out(4 + 12 * (size_t)disk_size, '\0');
    for (int i = 0; i < 4; i++)
        out[(size_t)i] = (char)((uint32_t)disk_next >> (8 * i));
    for (int n = 0; n < disk_size; n++) {
        char *p = &out[4 + 12 * (size_t)n];
        for (int i = 0; i < 4; i++) {
            p[i] = (char)((uint32_t)disk_index[n].x >> (8 * i));
            p[4 + i] = (char)((uint32_t)disk_index[n].y >> (8 * i));
        }
        p[8] = (char)disk_index[n].z;
        p[9] = (char)disk_index[n].s;
    }
    return out;
}

static std::string readall(const char *path)
{
    std::string out;
    FILE *f = fopen(path, "rb");
    if (!f)
        return out;
    char buf[4096];
    for (size_t got; (got = fread(buf, 1, sizeof buf, f)) > 0;)
        out.append(buf, got);
    fclose(f);
    return out;
}

static void checkwritten(const std::string &diskfile, bool diskpresent)
{
    if (fuzz_filesize("data/config.dat") != 28)
        fuzz_fail("config.dat not rewritten as 28 bytes");
    if (fuzz_filesize("data/favorite.dat") != 6336)
        fuzz_fail("favorite.dat not rewritten as 6336 bytes");
    long disk = fuzz_filesize("data/disk.dat");
    if (config.cache_size >= 0 && disk != 4 + 12 * (long)config.cache_size)
        fuzz_fail("disk.dat not rewritten as 4 + 12 * cache_size bytes");
    if (config.cache_size < 0 && disk != (diskpresent ? (long)diskfile.size() : -1))
        fuzz_fail("disk.dat touched although the size is bad");
    // Whatever quit found on disk, the file is now what writing it whole gives.
    if (config.cache_size >= 0 && readall("data/disk.dat") != indexbytes())
        fuzz_fail("disk.dat is not the index written whole");
    if (fuzz_filesize("data/lastview.dat") != (long)sizeof(LastView))
        fuzz_fail("lastview.dat not rewritten as one record");
    if (fuzz_filesize("data/config.dat.tmp") >= 0 || fuzz_filesize("data/disk.dat.tmp") >= 0 ||
        fuzz_filesize("data/favorite.dat.tmp") >= 0 || fuzz_filesize("data/lastview.dat.tmp") >= 0)
        fuzz_fail("a temporary state file was left behind");
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_rundir();
    fuzz_video();
    if (TTF_Init() == 0)
        media_font = TTF_OpenFont(ORVISTA_SOURCE_DIR "/data/font.ttf", 11);
    media_logo = IMG_Load(ORVISTA_SOURCE_DIR "/data/logo.png");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    uint8_t present = in.ConsumeIntegral<uint8_t>();
    std::string configfile = in.ConsumeBytesAsString(in.ConsumeIntegralInRange<size_t>(0, CONFIG_MAX));
    std::string diskfile = in.ConsumeBytesAsString(in.ConsumeIntegralInRange<size_t>(0, DISK_MAX));
    int resize = in.ConsumeIntegralInRange<int>(-1, RESIZE_LIMIT);
    int shown = in.ConsumeIntegralInRange<int>(0, FAVORITES - 1);
    std::string lastfile;
    if (present & 16) {
        // A whole record: its place and view are what is fuzzed, not its check.
        float x = in.ConsumeFloatingPoint<float>(), y = in.ConsumeFloatingPoint<float>();
        int32_t z = in.ConsumeIntegral<int32_t>(), s = in.ConsumeIntegral<int32_t>();
        if (present & 32) {  // mostly a place the map can show
            x = in.ConsumeFloatingPointInRange<float>(-1.0f, 3.0f);
            y = in.ConsumeFloatingPointInRange<float>(-1.0f, 3.0f);
            z = in.ConsumeIntegralInRange<int32_t>(13, 18);
            s = in.ConsumeIntegralInRange<int32_t>(-1, 24);
        }
        LastView r = lastview_record(x, y, z, s);
        lastfile.assign((const char *)&r, sizeof r);
    } else {
        lastfile = in.ConsumeBytesAsString(in.ConsumeIntegralInRange<size_t>(0, LASTVIEW_MAX));
    }
    std::string favfile = in.ConsumeBytesAsString(FAVORITE_MAX);
    limitsize(configfile);
    bool diskpresent = present & 2;
    writeoptional("data/config.dat", present & 1, configfile);
    writeoptional("data/disk.dat", diskpresent, diskfile);
    writeoptional("data/favorite.dat", present & 4, favfile);
    bool lastpresent = present & (8 | 16);
    writeoptional("data/lastview.dat", lastpresent, lastfile);

    checkview(lastfile, lastpresent, loadall());
    checkindex(diskfile, diskpresent);
    std::vector<unsigned char> favourites(sizeof favorite);
    memcpy(favourites.data(), favorite, sizeof favorite);
    if (present & 4) {
        size_t n = favfile.size() < sizeof favorite ? favfile.size() : sizeof favorite;
        if (memcmp(favorite, favfile.data(), n) != 0)
            fuzz_fail("favorites differ from the file");
    }

    // The menu shows a favorite's name (a name need not end in a zero byte).
    favorite_index = shown;
    drawmenu();

    // Written back as quit writes them, the files read back the same.
    Config before = config;
    MapView shownview = mapview;
    int next = disk_next;
    std::vector<DiskEntry> index(disk_index, disk_index + disk_size);
    state_loaded = 1;
    savestate();
    checkwritten(diskfile, diskpresent);
    if (loadall() != 1 || !sameview(mapview, shownview))
        fuzz_fail("the view changed on the way through lastview.dat");
    if (memcmp(&before, &config, sizeof config) != 0 || memcmp(favourites.data(), favorite, sizeof favorite) != 0)
        fuzz_fail("settings or favorites changed on the way through the files");
    if (before.cache_size >= 0) {
        if (disk_next != next || disk_size != (int)index.size())
            fuzz_fail("disk_next changed on the way through the file");
        for (size_t n = 0; n < index.size(); n++)
            if (memcmp(&disk_index[n], &index[n], 10) != 0)
                fuzz_fail("disk index changed on the way through the file");
    }

    // The menu's resize of the index, then quit again.
    if (resize >= 0 && diskindex_resize(resize) == 0) {
        config.cache_size = resize;
        if (disk_size != resize || (resize > 0 && (disk_next < 0 || disk_next >= resize)))
            fuzz_fail("resized index out of shape");
        savestate();
        if (fuzz_filesize("data/disk.dat") != 4 + 12 * (long)resize)
            fuzz_fail("resized disk.dat of the wrong size");
    }
    state_loaded = 0;
    return 0;
}
