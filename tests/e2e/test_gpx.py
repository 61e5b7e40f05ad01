#!/usr/bin/python3
"""A GPX file over the map in a real window: a track, a route and waypoints, drawn at
the pixels the conversion gives, at the first zoom and after zooming in."""
import os

from PIL import Image

import harness as h

START = (1.0, 1.0, 16, 4)

# Track A-B-C (east along the equator, then north), a route going south, two waypoints
# (without names, which would be drawn beside their markers).
A, B, C = (0.0, -25.0), (0.0, 30.0), (30.0, 30.0)
R0, R1 = (-10.0, 10.0), (-35.0, 10.0)
WAYPOINTS = ((-20.0, -40.0), (20.0, -5.0))

GPX = """<?xml version="1.0" encoding="UTF-8"?>
<gpx version="1.1" creator="orvista test" xmlns="http://www.topografix.com/GPX/1/1">
  <wpt lat="%s" lon="%s"><desc>South-west</desc></wpt>
  <wpt lat="%s" lon="%s"><desc>North</desc><extensions><x/></extensions></wpt>
  <rte><name>South</name>
    <rtept lat="%s" lon="%s"/><rtept lat="%s" lon="%s"/>
  </rte>
  <trk><name>Walk</name><trkseg>
    <trkpt lat="%s" lon="%s"><ele>1</ele></trkpt>
    <trkpt lat="%s" lon="%s"><ele>2</ele></trkpt>
    <trkpt lat="%s" lon="%s"><ele>3</ele></trkpt>
  </trkseg></trk>
</gpx>
""" % (WAYPOINTS[0] + WAYPOINTS[1] + R0 + R1 + A + B + C)


def screen(point, x, y, z):
    """The pixel of a latitude/longitude as the program places it: the conversion's
    floats, the single-precision offset from the view centre, truncated toward zero."""
    px, py = h.latlon2xy(point[0], point[1], z)
    return (int(h.f32(h.f32(h.f32(px - x) * h.TILE) + 160.0)),
            int(h.f32(h.f32(h.f32(py - y) * h.TILE) + 120.0)))


def blend_run(img, start, end):
    """Translucent blue over the pixels from start to end, both included (the segments
    here are level or upright)."""
    px = img.load()
    (x0, y0), (x1, y1) = start, end
    assert x0 == x1 or y0 == y1
    for sx in range(min(x0, x1), max(x0, x1) + 1):
        for sy in range(min(y0, y1), max(y0, y1) + 1):
            px[sx, sy] = h.blended(px[sx, sy], (0, 0, 255), 170)


class GpxTest(h.E2ETest):

    def test_track_route_and_waypoints_at_their_pixels(self):
        run = self.rundir()
        run.write_urls(self.server.base)
        run.write_config(kml=1)
        run.write("kml/walk.gpx", GPX)
        marker = run.file("data", "marker.png")
        self.assertTrue(os.path.exists(marker), "the project has no data/marker.png")
        with Image.open(marker) as im:
            mw, mh = im.size
        prog = self.start(run)
        for key, (x, y, z, s) in ((None, START), ("BackSpace", (2.0, 2.0, 15, 4))):
            if key:
                prog.key(key)
            a, b, c = (screen(p, x, y, z) for p in (A, B, C))
            r0, r1 = screen(R0, x, y, z), screen(R1, x, y, z)
            # Level and upright lines: the same latitude gives the same row.
            self.assertEqual(a[1], b[1])
            self.assertEqual(b[0], c[0])
            want = h.mapframe(x, y, z, s)
            # The list holds the file's last element first: the track is drawn first (its
            # corner B twice, once by each segment), then the route, then the waypoints.
            blend_run(want, a, b)
            blend_run(want, b, c)
            blend_run(want, r0, r1)
            for w in reversed(WAYPOINTS):
                sx, sy = screen(w, x, y, z)
                want = h.with_image(want, marker, (sx - mw // 2, sy - mh // 2))
            prog.wait_for(lambda img: h.same_picture(img, want, tol=h.BLEND_TOLERANCE),
                          "gpx-z%d" % z)
        self.assertClosedCleanly(prog)


if __name__ == "__main__":
    h.main()
