// The distance measure: great-circle lengths of its line and last leg, taking a point
// back, its GPX route read back as an overlay, and distances as the screen shows them.
#include <gtest/gtest.h>

#include <cmath>

#include "geo/coords.h"
#include "geo/fixture.h"
#include "geo/gpx.h"
#include "geo/measure.h"

namespace {

class Measure : public OverlayTest {
protected:
    void TearDown() override
    {
        measure_clear();
        OverlayTest::TearDown();
    }
};

// London (Big Ben) to Paris (Eiffel Tower) to Milan (the Duomo), distances from an
// independent haversine on the same mean radius.
TEST_F(Measure, LineLengthLastLegUndoAndSavedRoute)
{
    EXPECT_EQ(measure_total(), 0.0);
    EXPECT_EQ(measure_save("kml/none.gpx"), -1);  // fewer than two points: nothing
    EXPECT_FALSE(exists("kml/none.gpx"));
    ASSERT_EQ(measure_add(51.5007, -0.1246), 0);
    EXPECT_EQ(measure_leg(), 0.0);
    ASSERT_EQ(measure_add(48.8584, 2.2945), 0);
    ASSERT_EQ(measure_add(45.4642, 9.19), 0);
    EXPECT_NEAR(measure_total(), 340539.39 + 643199.19, 0.5);
    EXPECT_NEAR(measure_leg(), 643199.19, 0.5);
    EXPECT_EQ(measure_add(NAN, 1.0), -1);
    EXPECT_EQ(measure_count(), 3u);

    ASSERT_EQ(measure_save("kml/m.gpx"), 0);
    gpx_loadfile("kml/m.gpx");
    ASSERT_NE(kml_list, nullptr);
    EXPECT_EQ(kml_list->kind, KML_TRACK);
    EXPECT_EQ(((const gpx_track *)kml_list->coordinates)->count, 3u);
    EXPECT_STREQ(kml_list->name, "Measure");

    measure_undo();
    EXPECT_NEAR(measure_total(), 340539.39, 0.5);
    EXPECT_NEAR(measure_leg(), 340539.39, 0.5);
    measure_undo(), measure_undo(), measure_undo();
    EXPECT_EQ(measure_count(), 0u);
    for (int i = 0; i < MEASURE_MAX; i++)
        ASSERT_EQ(measure_add(50.0, i * 0.001), 0);
    EXPECT_EQ(measure_add(50.0, 1.0), -1);  // full
}

TEST(DistanceText, MetresAndMiles)
{
    static const struct {
        double metres;
        bool miles;
        const char *text;
    } cases[] = {
        {0, false, "0 m"},          {999.4, false, "999 m"},     {1000, false, "1.00 km"},
        {1234.5, false, "1.23 km"}, {12345, false, "12.3 km"},   {984101, false, "984.1 km"},
        {999.6, false, "1.00 km"},   {0, true, "0 ft"},           {304.7, true, "0.19 mi"},
        {304.6, true, "999 ft"},
        {1609.344, true, "1.00 mi"}, {20000, true, "12.4 mi"},  {NAN, false, "-"},
    };
    for (const auto &c : cases) {
        char buf[32];
        distancetext(buf, sizeof buf, c.metres, c.miles);
        EXPECT_STREQ(buf, c.text) << c.metres;
    }
}

}  // namespace
