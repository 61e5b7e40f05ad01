// The trail screen: its lines as shown, the settings' steps, the choice of a line to
// follow from the overlay list, and the recording switched from it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "geo/follow.h"
#include "geo/kml.h"
#include "geo/track.h"
#include "support/support.h"
#include "ui/events.h"
#include "ui/trail.h"

namespace {

// Fetches the text of one screen line through trailline's fixed buffer, so that the tests can
// compare it as a string.
std::string line(int i)
{
    char buf[256];
    trailline(i, buf, sizeof buf);
    return buf;
}

class Trail : public ::testing::Test {
protected:
    // The trail, follow and overlay state is global and outlives a test, so each test starts from
    // the same values here. A trail_choice of -1 reads as "Follow: None".
    void SetUp() override
    {
        kml_free();
        follow_clear();
        trail_item = 0;
        trail_choice = -1;
        trail_settings.min_metres = 5;
        trail_settings.still_seconds = 30;
        trail_settings.alert_metres = 50;
        trail_settings.miles = 0;
    }
    void TearDown() override
    {
        // The fixture's dir member is destroyed only after TearDown, so a recording that a failed
        // test left running is stopped before that.
        track_stop();
        follow_clear();
        kml_free();
    }
    RunDir dir;
    static void SetUpTestSuite() { video_start(); }
};

TEST_F(Trail, SettingsStepThroughTheirValuesBothWays)
{
    static const struct {
        int item;
        // Points at the live setting, so one loop can both plant the starting value and read the
        // result.
        int32_t *field;
        int32_t from;
        int key;
        int32_t to;
        const char *shown;
    } cases[] = {
        {1, &trail_settings.min_metres, 5, SDLK_RIGHT, 10, "Record a point every: 10 m"},
        {1, &trail_settings.min_metres, 5, SDLK_LEFT, 2, "Record a point every: 2 m"},
        {1, &trail_settings.min_metres, 100, SDLK_RIGHT, 1, "Record a point every: 1 m"},
        {1, &trail_settings.min_metres, 1, SDLK_LEFT, 100, "Record a point every: 100 m"},
        {1, &trail_settings.min_metres, 7, SDLK_RIGHT, 10, "Record a point every: 10 m"},  // from a file
        {1, &trail_settings.min_metres, 7, SDLK_LEFT, 5, "Record a point every: 5 m"},
        {2, &trail_settings.still_seconds, 30, SDLK_RIGHT, 60, "... or when still: 60 s"},
        {4, &trail_settings.alert_metres, 50, SDLK_LEFT, 20, "Alert when off by: 20 m"},
        {4, &trail_settings.alert_metres, 5000, SDLK_RIGHT, 10, "Alert when off by: 10 m"},
        {5, &trail_settings.miles, 0, SDLK_RIGHT, 1, "Distances in: Miles"},
        {5, &trail_settings.miles, 1, SDLK_LALT, 1, "Distances in: Miles"},  // Alt: nothing
    };
    // A value that is not one of the steps moves to its neighbour in the key's direction: 7 goes
    // up to 10 or down to 5. Past the last step it wraps, so 100 goes to 1, and 5000 goes to 10.
    for (const auto &c : cases) {
        trail_item = c.item;
        *c.field = c.from;
        EXPECT_EQ(trailkey(c.key), 1);
        EXPECT_EQ(*c.field, c.to) << c.shown;
        EXPECT_EQ(line(c.item), c.shown);
    }
    // An answer of 2 leaves the screen, while 1 stays on it, even for a key that changed nothing.
    EXPECT_EQ(trailkey(SDLK_RETURN), 2);
    EXPECT_EQ(trailkey(SDLK_ESCAPE), 2);
    trail_item = 0;
    EXPECT_EQ(trailkey(SDLK_UP), 1);
    EXPECT_EQ(trail_item, 8);
    EXPECT_EQ(line(8), "Back to the map");
    EXPECT_EQ(line(9), "");
}

TEST_F(Trail, RecordLineStartsAndStopsARecording)
{
    EXPECT_EQ(line(0), "Record track: No");
    EXPECT_EQ(trailkey(SDLK_LALT), 1);
    ASSERT_TRUE(track_state.on);
    EXPECT_EQ(line(0), "Record track: Yes");
    // Copied while the recording runs, because the name is still needed after the stop.
    std::string path = track_state.path;
    EXPECT_TRUE(exists(path));
    EXPECT_EQ(trailkey(SDLK_RIGHT), 1);
    EXPECT_FALSE(track_state.on);
    EXPECT_EQ(line(0), "Record track: No");
    EXPECT_FALSE(exists(path));  // no fix came: no empty file is left
}

TEST_F(Trail, FollowLineOffersTheLoadedLinesAndNone)
{
    mkdir("kml", 0755);
    writefile("kml/a.gpx", "<gpx><rte><name>Ridge</name><rtept lat=\"50\" lon=\"8\"/>"
                           "<rtept lat=\"50.1\" lon=\"8\"/></rte><trk><trkseg><trkpt lat=\"50\" lon=\"8\"/>"
                           "<trkpt lat=\"50\" lon=\"8.1\"/></trkseg></trk></gpx>");
    kml_load();
    trail_item = 3;
    EXPECT_EQ(line(3), "Follow: None");
    std::vector<std::string> seen;
    // Starting at None, three steps right pass both lines and wrap to None again; one step left
    // then wraps to Ridge.
    for (int i = 0; i < 3; i++) {
        trailkey(SDLK_RIGHT);
        seen.push_back(line(3));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"Follow: Line 1", "Follow: Ridge", "Follow: None"}));
    trailkey(SDLK_LEFT);
    EXPECT_EQ(line(3), "Follow: Ridge");
    // Left Alt opens the list at the line shown; Left Alt there picks it.
    pushkey(SDLK_LALT);
    EXPECT_EQ(trailkey(SDLK_LALT), 2);  // chosen: back to the map, following
    EXPECT_TRUE(follow_state.on);
    EXPECT_STREQ(follow_state.name, "Ridge");
    EXPECT_EQ(line(3), "Follow: Ridge");
    // In the list: None, Line 1, Ridge, wrapping both ways; Return picks nothing.
    struct Pick {
        std::vector<int> keys;
        int left;            // trailkey's answer
        const char *shown;   // the follow line after
    } picks[] = {
        {{SDLK_DOWN, SDLK_LALT}, 2, "Follow: Line 1"},
        {{SDLK_UP, SDLK_UP, SDLK_LALT}, 2, "Follow: Line 1"},  // None, then up to the last
        {{SDLK_DOWN, SDLK_DOWN, SDLK_RETURN}, 1, "Follow: Line 1"},
        {{SDLK_LALT}, 2, "Follow: None"},
    };
    for (const Pick &p : picks) {
        // The list's keys are queued beforehand, since trailkey returns only once the list has
        // closed.
        for (int k : p.keys)
            pushkey(k);
        EXPECT_EQ(trailkey(SDLK_LALT), p.left) << p.shown;
        EXPECT_EQ(line(3), p.shown);
    }
    // Picking None in the last row also ended the following.
    EXPECT_FALSE(follow_state.on);
}

}  // namespace
