#!/usr/bin/python3
"""What moves on screen and what is drawn over the map, in a real window: the slide
after a pan, the fade after a view change (and
none of them with effects off), and a KML marker and line at their places."""
import os

from PIL import Image

import harness as h

START = (1.0, 1.0, 16, 4)
ATTEMPTS = 12          # pans or view changes tried to catch frames of an animation
ENOUGH = 8             # in-between frames looked at before the tries stop


def slide_offset(frame, strip):
    """The k (0..128) for which frame shows strip's columns k..k+319, or None. strip is
    the 448-pixel-wide map that a half-tile slide moves across."""
    # A cheap look at a band of rows first, then the whole frame for the candidates.
    band = (0, 100, h.SCREEN_W, 140)
    for k in range(0, 129):
        view = strip.crop((k, 0, k + h.SCREEN_W, h.SCREEN_H))
        if h.mismatches(frame, view, box=band) == 0 and h.mismatches(frame, view) == 0:
            return k
    return None


def fade_alpha(frame, old, new):
    """The opacity a (0..255) for which frame is new laid over old at a, or None."""
    po, pn, pf = old.load(), new.load(), frame.load()
    # Least squares over the pixels and channels where old and new differ clearly.
    num = den = 0
    for xx in range(0, h.SCREEN_W, 8):
        for yy in range(0, h.SCREEN_H, 8):
            if h.BANNER_ROWS[0] <= yy < h.BANNER_ROWS[1]:
                continue
            for o, n, f in zip(po[xx, yy], pn[xx, yy], pf[xx, yy]):
                if abs(n - o) >= 32:
                    num += (f - o) * (n - o)
                    den += (n - o) * (n - o)
    if den == 0:
        raise AssertionError("old and new pictures are too alike to tell a fade")
    a = round(255 * num / den)
    if not -8 <= a <= 263:
        return None
    a = max(0, min(255, a))
    want = Image.blend(old, new, a / 255.0)
    # The name of the new view is shown over its frames for a moment: those rows are
    # the banner's, checked by the map's tests.
    band = (0, h.BANNER_ROWS[0], h.SCREEN_W, h.BANNER_ROWS[1])
    frame = frame.copy()
    frame.paste(want.crop(band), band[:2])
    return a if h.mismatches(frame, want, tol=h.BLEND_TOLERANCE) == 0 else None


class MotionTest(h.E2ETest):

    def test_slide_after_pan(self):
        run = self.rundir()
        run.write_urls(self.server.base)
        prog = self.start(run)
        prog.wait_map(*START, "first-frame")
        prog.key("BackSpace")
        left = prog.wait_map(2.0, 2.0, 15, 4, "z15")
        strip = h.mapframe(2.0, 2.0, 15, 4, width=h.SCREEN_W + 128)
        right = h.mapframe(2.5, 2.0, 15, 4)
        # The first pan right downloads column 3 behind the loading panel.
        prog.frames_after("Right", right)
        caught = []
        for attempt in range(ATTEMPTS):
            for key, final, forward in (("Left", left, False), ("Right", right, True)):
                frames = prog.frames_after(key, final)
                offsets = []
                for n, frame in enumerate(frames):
                    k = slide_offset(frame, strip)
                    if k is None:
                        prog.save(frame, "%s-unexpected-frame" % key)
                        self.fail("after %s, frame %d of %d is no step of a slide" % (
                            key, n + 1, len(frames)))
                    offsets.append(k)
                # Right moves the picture left (k grows), Left moves it right.
                self.assertEqual(offsets, sorted(offsets, reverse=not forward),
                                 "%s: offsets %s" % (key, offsets))
                for frame, k in zip(frames, offsets):
                    if 0 < k < 128:
                        # Each frame moves the picture by a multiple of 5 pixels.
                        moved = k if forward else 128 - k
                        self.assertEqual(moved % 5, 0, "%s: a frame moved by %d" % (key, moved))
                        caught.append(k)
                        prog.save(frame, "%s-slide-at-%d" % (key, k))
            if len(caught) >= ENOUGH:
                break
        self.assertTrue(caught, "no frame of a slide seen in %d pans" % (2 * ATTEMPTS))
        self.assertClosedCleanly(prog)

    def test_fade_after_view_change(self):
        run = self.rundir()
        run.write_urls(self.server.base)
        prog = self.start(run)
        old = prog.wait_map(*START, "first-frame")
        new = h.mapframe(1.0, 1.0, 16, 5)
        # The first change downloads the view's tiles behind the loading panel.
        prog.frames_after("Control_L", new)
        caught = []
        for attempt in range(ATTEMPTS):
            for key, a_pic, b_pic in (("space", new, old), ("Control_L", old, new)):
                frames = prog.frames_after(key, b_pic)
                alphas = []
                for n, frame in enumerate(frames):
                    a = fade_alpha(frame, a_pic, b_pic)
                    if a is None:
                        prog.save(frame, "%s-unexpected-frame" % key)
                        self.fail("after %s, frame %d of %d is no blend of the two views" % (
                            key, n + 1, len(frames)))
                    alphas.append(a)
                self.assertEqual(alphas, sorted(alphas), "%s: opacities %s" % (key, alphas))
                for frame, a in zip(frames, alphas):
                    if 5 <= a <= 245:
                        # The opacity grows in steps of 10 (the estimate is off by
                        # the screen's rounding).
                        self.assertLessEqual(abs(a - 10 * round(a / 10)), 2,
                                             "%s: a frame at opacity %d" % (key, a))
                        caught.append(a)
                        prog.save(frame, "%s-fade-at-%d" % (key, a))
            if len(caught) >= ENOUGH:
                break
        self.assertTrue(caught, "no frame of a fade seen in %d view changes" % (2 * ATTEMPTS))
        self.assertClosedCleanly(prog)

    def test_no_animation_with_effects_off(self):
        run = self.rundir()
        run.write_urls(self.server.base)
        run.write_config(effect=0)
        prog = self.start(run)
        prog.wait_map(*START, "first-frame")
        prog.key("BackSpace")
        left = prog.wait_map(2.0, 2.0, 15, 4, "z15")
        right = h.mapframe(2.5, 2.0, 15, 4)
        prog.frames_after("Right", right)
        for attempt in range(ATTEMPTS // 2):
            for key, before, after in (("Left", right, left), ("Right", left, right)):
                for n, frame in enumerate(prog.frames_after(key, after)):
                    if (h.same_picture(frame, before) is not None and
                            h.same_picture(frame, after) is not None):
                        prog.save(frame, "%s-unexpected-frame" % key)
                        self.fail("with effects off, %s showed an in-between frame" % key)
        self.assertClosedCleanly(prog)
        self.assertEqual(run.config()["effect"], 0)

    def test_kml_marker_and_line(self):
        run = self.rundir()
        run.write_urls(self.server.base)
        run.write_config(kml=1)
        run.write("kml/test.kml", KML)
        marker = run.file("data", "marker.png")
        self.assertTrue(os.path.exists(marker), "the project has no data/marker.png")
        with Image.open(marker) as im:
            size = im.size
        prog = self.start(run)
        for key, (x, y, z, s), end in ((None, START, (174, 120)),
                                      ("BackSpace", (2.0, 2.0, 15, 4), (188, 120))):
            self.assertEqual(h.latlon2screen(0.0, 10.0, x, y, z), end)
            if key:
                prog.key(key)
            # The line's placemark comes second in the file, so it is drawn first (the
            # list is read into reverse order) and the marker lies over its start.
            want = h.mapframe(x, y, z, s)
            px = want.load()
            for sx in range(160, end[0] + 1):
                px[sx, 120] = h.blended(px[sx, 120], (0, 0, 255), 170)
            corner = (160 - size[0] // 2, 120 - size[1] // 2)
            want = h.with_image(want, marker, corner)
            img = prog.wait_for(lambda img: h.same_picture(img, want, tol=h.BLEND_TOLERANCE),
                                "kml-z%d" % z)
            # The end of the line lies beyond the marker: translucent blue over the map.
            if end[0] > corner[0] + size[0]:
                got = img.getpixel((end[0], 120))
                self.assertGreater(got[2], got[0] + 60, "line end at %s is %s" % (end, got))
        self.assertClosedCleanly(prog)
        self.assertEqual(run.config()["kml"], 1)


KML = """<?xml version="1.0" encoding="UTF-8"?>
<kml xmlns="http://www.opengis.net/kml/2.2">
  <Document>
    <Placemark>
      <description>Null Island, without a name to draw beside it</description>
      <Point><coordinates>0,0,0</coordinates></Point>
    </Placemark>
    <Placemark>
      <name>Ten degrees east</name>
      <GeometryCollection>
        <LineString><coordinates>0,0,0 10,0,0</coordinates></LineString>
      </GeometryCollection>
    </Placemark>
  </Document>
</kml>
"""


if __name__ == "__main__":
    h.main()
