// Fuzz target of gpsd's stream: the bytes in reads of the sizes the first byte picks,
// through gps_feed as the connection hands them over, then the following and the marker
// of whatever fix they left.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "common.h"
#include "core/config.h"
#include "core/mapview.h"
#include "core/screen.h"
#include "geo/gps.h"

static Uint32 fuzzclock() { return 1000; }  // every fix is fresh

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready = false;
    if (!ready) {
        fuzz_rundir();
        fuzz_video();
        gps_clock = fuzzclock;
        ready = true;
    }
    config.gps = 1;
    gps_reset();
    gps_resume();
    mapview.x = 300.0f;
    mapview.y = 200.0f;
    mapview.z = 7;
    if (size == 0)
        return 0;
    size_t chunk = data[0] % 64 + 1;  // bytes per read
    for (size_t at = 1; at < size; at += chunk)
        gps_feed((const char *)data + at, size - at < chunk ? size - at : chunk);
    if (gps_fix.mode == GPS_2D || gps_fix.mode == GPS_3D) {
        if (!(std::fabs(gps_fix.lat) <= 90.0 && std::fabs(gps_fix.lon) <= 180.0))
            fuzz_fail("a fix off the Earth was taken");
        if (!(gps_fix.eph >= 0.0) || !std::isfinite(gps_fix.eph))
            fuzz_fail("a horizontal error that is no distance was taken");
    }
    gps_follow();
    if (!std::isfinite(mapview.x) || !std::isfinite(mapview.y))
        fuzz_fail("following left the view at no position");
    gps_draw(video_screen, mapview.x, mapview.y, mapview.z);
    return 0;
}
