// The last view's file data/lastview.dat. Only lastview_load reads it (start-up) and
// only lastview_save writes it (the way out); the view itself stays mapview's.
#include "app/lastview.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "core/config.h"
#include "core/files.h"
#include "core/geometry.h"
#include "core/mapview.h"
#include "tiles/key.h"

static const char *const LASTVIEW_FILE = "data/lastview.dat";
static const char MAGIC[4] = {'O', 'V', 'L', 'V'};

static uint32_t fnv1a(const void *data, size_t n)
{
    const unsigned char *p = (const unsigned char *)data;
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < n; i++)
        h = (h ^ p[i]) * 16777619u;
    return h;
}

LastView lastview_record(float x, float y, int z, int s)
{
    LastView r;
    memcpy(r.magic, MAGIC, sizeof MAGIC);
    r.version = LASTVIEW_VERSION;
    r.x = x, r.y = y, r.z = z, r.s = s;
    r.check = fnv1a(&r, offsetof(LastView, check));
    return r;
}

int lastview_load()
{
    LastView r;
    unsigned char buf[sizeof r + 1];  // one byte more: a longer file is no such record
    if (file_read(LASTVIEW_FILE, buf, sizeof buf) != (long)sizeof r)
        return 0;
    memcpy(&r, buf, sizeof r);
    if (memcmp(r.magic, MAGIC, sizeof MAGIC) != 0 || r.version != LASTVIEW_VERSION ||
        r.check != fnv1a(&r, offsetof(LastView, check)))
        return 0;
    if (r.z < ZOOM_DEEPEST || r.z > ZOOM_WORLD || r.s < 0 || r.s >= VIEWS || r.s == NOVIEW)
        return 0;
    double edge = worldtiles(r.z);
    if (!std::isfinite(r.x) || !std::isfinite(r.y) || r.x < 0.0f || r.y < 0.0f || r.x > edge || r.y > edge)
        return 0;
    mapview_jump(r.x, r.y, r.z, r.s);
    return 1;
}

int lastview_save()
{
    LastView r = lastview_record(mapview.x, mapview.y, mapview.z, mapview.s);
    return savefile(LASTVIEW_FILE, &r, sizeof r);
}
