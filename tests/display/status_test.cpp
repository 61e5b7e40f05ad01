// The GPS corner's text: what gpsd's state and the recording give, and when it says
// nothing at all.
#include <gtest/gtest.h>

#include <string>

#include "core/config.h"
#include "display/status.h"
#include "geo/gps.h"
#include "geo/track.h"
#include "support/support.h"

TEST(Status, CornerTextFromGpsdAndTheRecording)
{
    RunDir dir;
    const Uint32 now = 50000;
    static const struct {
        const char *what;
        int gps;          // config.gps
        int fd;           // gps_fd: -1 no connection
        int mode;         // gps_fix.mode
        Uint32 age;       // ms since the fix
        unsigned seq;     // gps_fix.seq: reports with a position so far
        bool recording;
        const char *text;
    } cases[] = {
        {"gpsd never heard of", 1, -1, GPS_NONE, 0, 0, false, ""},
        {"connected, nothing said yet", 1, 7, GPS_NONE, 0, 0, false, ""},
        {"gone after a fix", 1, -1, GPS_3D, 0, 4, false, "GPS: no gpsd"},
        {"no fix", 1, 7, GPS_NOFIX, 0, 0, false, "GPS: no fix"},
        {"2D", 1, 7, GPS_2D, 500, 1, false, "GPS 2D"},
        {"3D", 1, 7, GPS_3D, 10000, 1, false, "GPS 3D"},
        {"3D but stale", 1, 7, GPS_3D, 10001, 1, false, "GPS: no fix"},
        {"3D recording", 1, 7, GPS_3D, 0, 1, true, "GPS 3D REC"},
        {"gps off, recording", 0, -1, GPS_3D, 0, 1, true, "REC"},
        {"gps off", 0, -1, GPS_3D, 0, 1, false, ""},
    };
    for (const auto &c : cases) {
        config.gps = c.gps;
        gps_fd = c.fd;
        gps_fix = GpsFix{};
        gps_fix.mode = c.mode;
        gps_fix.at = now - c.age;
        gps_fix.seq = c.seq;
        if (c.recording) {
            ASSERT_EQ(track_start(0.0), 0);
        }
        char buf[64];
        statustext(buf, sizeof buf, now);
        EXPECT_STREQ(buf, c.text) << c.what;
        track_stop();
    }
    gps_fd = -1;
    gps_fix = GpsFix{};
    config.gps = 1;
}
