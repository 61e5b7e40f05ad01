// Following a line: the tree's nearest point against a search of every segment, the
// progress along a line in metres with its alert, and the lines of the overlay list that
// can be followed.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "core/sound.h"
#include "geo/coords.h"
#include "geo/fixture.h"
#include "geo/follow.h"
#include "geo/gps.h"
#include "geo/gpx.h"
#include "geo/track.h"

namespace {

const double UNIT = 536870912.0;  // the index's units per zoom-16 tile unit

// Distance in units from (px, py) to the nearest segment, every segment tried, in double.
double brute(const std::vector<float> &pts, double px, double py)
{
    double best = INFINITY;
    for (size_t i = 0; i + 3 < pts.size(); i += 2) {
        double ax = pts[i] * UNIT, ay = pts[i + 1] * UNIT, bx = pts[i + 2] * UNIT, by = pts[i + 3] * UNIT;
        double ex = bx - ax, ey = by - ay, len2 = ex * ex + ey * ey;
        double t = len2 > 0 ? ((px - ax) * ex + (py - ay) * ey) / len2 : 0;
        t = t < 0 ? 0 : t > 1 ? 1 : t;
        double dx = px - (ax + t * ex), dy = py - (ay + t * ey);
        best = std::min(best, std::sqrt(dx * dx + dy * dy));
    }
    return best;
}

std::vector<float> line(const std::vector<std::pair<double, double>> &latlons)
{
    std::vector<float> out;
    for (auto &p : latlons) {
        float x, y;
        latlon2xy((float)p.first, (float)p.second, &x, &y, 16);
        out.push_back(x);
        out.push_back(y);
    }
    return out;
}

class Follow : public OverlayTest {
protected:
    void TearDown() override
    {
        follow_clear();
        OverlayTest::TearDown();
    }
};

// Tracks of every shape a walk makes (a wander, a zigzag over itself, a loop ridden
// twice, long straight legs) with queries near and far: the tree finds the segment that
// a search of all of them finds.
TEST_F(Follow, NearestIsTheNearestOfAllSegments)
{
    std::mt19937 rng(35);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    const double M = 1.0 / 1200000.0;  // about 17 m in zoom-16 tile units at 50 N
    struct Shape {
        const char *name;
        int points;
        std::vector<float> (*make)(std::mt19937 &, int);
    };
    auto wander = [](std::mt19937 &r, int n) {
        std::uniform_real_distribution<double> step(-1.0, 1.0);
        std::vector<float> p;
        double x = 1.0466, y = 0.6946;
        for (int i = 0; i < n; i++, x += step(r) * 1e-6, y += step(r) * 1e-6)
            p.push_back((float)x), p.push_back((float)y);
        return p;
    };
    auto zigzag = [](std::mt19937 &, int n) {
        std::vector<float> p;
        for (int i = 0; i < n; i++)
            p.push_back((float)(1.0466 + (i % 2) * 1e-4)), p.push_back((float)(0.6946 + (i % 50) * 2e-6));
        return p;
    };
    auto loop = [](std::mt19937 &, int n) {
        std::vector<float> p;
        for (int i = 0; i < n; i++) {
            double a = i * 2 * 3.14159265 / (n / 2);
            p.push_back((float)(1.0466 + 1e-4 * cos(a))), p.push_back((float)(0.6946 + 1e-4 * sin(a)));
        }
        return p;
    };
    auto legs = [](std::mt19937 &, int n) {
        std::vector<float> p = {1.0f, 0.6f, 1.1f, 0.6f, 1.1f, 0.7f, 1.0f, 0.7f};
        p.resize(2 * (size_t)std::min(n, 4));
        return p;
    };
    const Shape shapes[] = {
        {"wander", 5000, +wander}, {"zigzag", 3001, +zigzag}, {"loop twice", 2000, +loop},
        {"four long legs", 4, +legs}, {"one segment", 2, +legs},
    };
    for (const Shape &s : shapes) {
        std::vector<float> pts = s.make(rng, s.points);
        ASSERT_EQ(follow_points(pts.data(), pts.size() / 2, s.name), 0) << s.name;
        for (int q = 0; q < 400; q++) {
            size_t i = (size_t)(rng() % (pts.size() / 2));
            double spread = q % 4 == 0 ? 1000 * M : 3 * M;  // near the line and far off it
            float x = (float)(pts[2 * i] + unit(rng) * spread), y = (float)(pts[2 * i + 1] + unit(rng) * spread);
            FollowHit hit;
            ASSERT_EQ(follow_nearest(x, y, &hit), 0);
            double want = brute(pts, std::round((double)x * UNIT), std::round((double)y * UNIT));
            EXPECT_NEAR((double)hit.distance, want, 2.0 + want * 1e-6) << s.name << " query " << q;
        }
    }
}

// A line north along 8 E from 50 N to 51 N in ten legs, about 111 km.
TEST_F(Follow, ProgressAlongALineInMetresWithTheAlertRaisedOnce)
{
    std::vector<std::pair<double, double>> ll;
    for (int i = 0; i <= 10; i++)
        ll.push_back({50.0 + i * 0.1, 8.0});
    std::vector<float> pts = line(ll);
    ASSERT_EQ(follow_points(pts.data(), pts.size() / 2, "north"), 0);
    const double total = greatcircle(50.0, 8.0, 51.0, 8.0);
    const double east100 = greatcircle(50.55, 8.0, 50.55, 8.0 + 100.0 / 70800.0);  // ~100 m
    struct Case {
        const char *what;
        double lat, lon;
        double done, off;  // metres
        int raised;        // follow_update's answer with an alert at 50 m
        bool alert;
    } cases[] = {
        {"on the line, halfway", 50.55, 8.0, total * 0.55, 0, 0, false},
        {"100 m east of it", 50.55, 8.0 + 100.0 / 70800.0, total * 0.55, east100, 1, true},
        {"still off: no second alert", 50.56, 8.0 + 100.0 / 70800.0, total * 0.56, east100, 0, true},
        {"back on it", 50.6, 8.0, total * 0.6, 0, 0, false},
        {"south of its start", 49.99, 8.0, 0, greatcircle(49.99, 8.0, 50.0, 8.0), 1, true},
        {"past its end", 51.0, 8.0005, total, greatcircle(51.0, 8.0, 51.0, 8.0005), 0, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(follow_update(c.lat, c.lon, 50.0), c.raised) << c.what;
        EXPECT_TRUE(follow_state.known);
        EXPECT_NEAR(follow_state.done, c.done, 5.0) << c.what;  // float points: metres
        EXPECT_NEAR(follow_state.left, total - c.done, 5.0) << c.what;
        EXPECT_NEAR(follow_state.off, c.off, 2.0) << c.what;
        EXPECT_EQ(follow_state.alert, c.alert) << c.what;
    }
    EXPECT_STREQ(follow_state.line, "Done 111.2 km  Left 0 m  Off 35 m");  // past its end
    trail_settings.miles = 1;
    follow_update(50.55, 8.0, 50.0);
    EXPECT_STREQ(follow_state.line, "Done 38.0 mi  Left 31.1 mi  Off 0 ft");
    trail_settings.miles = 0;
}

TEST_F(Follow, LinesOfTheOverlayListCanBeFollowedOthersNot)
{
    writefile("kml/a.gpx",
              "<gpx><wpt lat=\"1\" lon=\"1\"/><rte><name>Ridge</name><rtept lat=\"50\" lon=\"8\"/>"
              "<rtept lat=\"50.1\" lon=\"8\"/></rte><trk><trkseg><trkpt lat=\"1\" lon=\"1\"/></trkseg></trk></gpx>");
    writefile("kml/b.kml",
              "<kml><Placemark><name>River</name><GeometryCollection><LineString><coordinates>"
              "8,50,0 8,50.1,0 8.1,50.1</coordinates></LineString></GeometryCollection></Placemark></kml>");
    kml_load();
    const placemark *list[8];
    int n = follow_candidates(list, 8);
    ASSERT_EQ(n, 2);  // the waypoint and the one-point segment are no lines
    for (int i = 0; i < n; i++) {
        char name[48];
        follow_nodename(list[i], i, name, sizeof name);
        ASSERT_EQ(follow_node(list[i]), 0) << name;
        EXPECT_TRUE(follow_state.on);
        EXPECT_EQ(follow_update(50.05, 8.0, 50.0), 0) << name;
        EXPECT_NEAR(follow_state.done, greatcircle(50.0, 8.0, 50.05, 8.0), 5.0) << name;
        double length = std::string(name) == "River" ? greatcircle(50, 8, 50.1, 8) + greatcircle(50.1, 8, 50.1, 8.1)
                                                     : greatcircle(50, 8, 50.1, 8);
        EXPECT_NEAR(follow_state.done + follow_state.left, length, 5.0) << name;
    }
    // Fewer than two points follow nothing, and the line before is let go.
    float one[2] = {1.0f, 0.7f};
    EXPECT_EQ(follow_points(one, 1, "one"), -1);
    EXPECT_FALSE(follow_state.on);
    FollowHit hit;
    EXPECT_EQ(follow_nearest(1.0f, 0.7f, &hit), -1);
    EXPECT_EQ(follow_update(50.0, 8.0, 50.0), 0);
}

}  // namespace

namespace {

// Whether the sound device's next part is the beep.
bool beeping()
{
    std::vector<Sint16> buf(2048);
    sound_fill((Uint8 *)buf.data(), (int)(buf.size() * sizeof(Sint16)));
    for (Sint16 v : buf)
        if (v != 0)
            return true;
    return false;
}

// gpsd's fixes placed on the followed line as the main loop does: each new fix once, and
// the beep each time the alert is raised, not while it stays.
TEST_F(Follow, NewFixesRaiseTheAlertWithABeep)
{
    std::vector<float> pts = line({{50.0, 8.0}, {51.0, 8.0}});
    ASSERT_EQ(follow_points(pts.data(), 2, "north"), 0);
    trail_settings.alert_metres = 50;
    beeping();  // whatever an earlier test left
    struct Fix {
        double lon;  // at 50.5 N
        bool alert, beep;
    } fixes[] = {{8.0, false, false}, {8.002, true, true}, {8.002, true, false}, {8.0, false, false},
                 {8.003, true, true}};
    for (const Fix &f : fixes) {
        gps_fix.mode = GPS_3D;
        gps_fix.lat = 50.5;
        gps_fix.lon = f.lon;
        gps_fix.seq++;
        follow_step();
        follow_step();  // the same fix again changes nothing
        EXPECT_EQ(follow_state.alert, f.alert) << f.lon;
        EXPECT_EQ(beeping(), f.beep) << f.lon;
        while (beeping()) {
        }
    }
    gps_fix = GpsFix{};
}

}  // namespace
