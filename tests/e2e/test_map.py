#!/usr/bin/python3
"""The map in a real window: the first frame, panning, zooming, changing views, the
information bar, quitting through the window's close button with the state files it
leaves, and a restart that brings the same places back from the disk cache with the
tile server down."""
import os

from PIL import Image

import harness as h

START = (1.0, 1.0, 16, 4)   # x, y, z, view of the first frame


def key_of_paths():
    """Tile path -> (x, y, z, view) for every tile these tests can show."""
    out = {}
    for z in (15, 16):
        n = 1 << (17 - z)
        for s in (4, 5):
            for r in range(n):
                for c in range(n):
                    out[h.tilepath(c, r, z, s)] = (c, r, z, s)
    return out


class MapTest(h.E2ETest):

    def check_quadrants(self, img):
        """The first frame, spelled out: each quadrant shows its own z16 tile of view 4
        (quadkeys 0..3), tile (0, 0) covering (-96, -136)..(159, 119), and the corner
        square of tile (1, 1) sits right at the centre."""
        px = img.load()
        for (sx, sy), quadkey in (((80, 60), "0"), ((240, 60), "1"), ((80, 180), "2"),
                                  ((240, 180), "3"), ((0, 0), "0"), ((159, 119), "0"),
                                  ((160, 0), "1"), ((319, 119), "1"), ((0, 239), "2"),
                                  ((159, 120), "2"), ((168, 128), "3"), ((319, 239), "3")):
            want = h.tilecolour("/v4/%s.png" % quadkey)
            self.assertTrue(h.close(px[sx, sy], want),
                            "(%d, %d) is %s, tile %s is %s" % (sx, sy, px[sx, sy], quadkey, want))
        corner = h.cornercolour("/v4/3.png")
        for sx, sy in ((160, 120), (167, 127), (160, 127), (167, 120)):
            self.assertTrue(h.close(px[sx, sy], corner), "corner square at (%d, %d)" % (sx, sy))
        self.assertGreater(len(img.getcolors(1 << 16)), 4, "the screen is still black")

    def check_infobar(self, prog, x, y, z, s, rundir, label):
        zoom = rundir.file("data", "zoom.png")
        self.assertTrue(os.path.exists(zoom), "the project has no data/zoom.png")
        under = h.with_image(h.mapframe(x, y, z, s), zoom, h.ZOOM_AT)
        return prog.wait_for(lambda img: h.infobar_problem(img, under), label)

    def check_state_files(self, rundir, info, downloaded):
        self.assertEqual(rundir.read("data/config.dat"), h.config_bytes(info=info))
        self.assertEqual(rundir.read("data/favorite.dat"), bytes(h.FAVORITE_BYTES))
        raw = rundir.read("data/disk.dat")
        self.assertIsNotNone(raw, "no data/disk.dat")
        self.assertEqual(len(raw), 4 + h.DISK_ENTRY * 1600)
        disk_next, entries = rundir.disk_index()
        # Every tile was downloaded once and stored in a disk slot of its own, from slot 0
        # on (a frame's tiles download together, so the log's order within a frame is not
        # the slots' order, which is the frame's composition order).
        self.assertEqual(disk_next, len(downloaded))
        self.assertEqual(sorted(entries[:disk_next]), sorted(downloaded))
        self.assertEqual(set(entries[disk_next:]), {(0, 0, 0, 0)})
        for n, (c, r, z, s) in enumerate(entries[:disk_next]):
            path = rundir.file("cache", "%03d" % (n // 1000), "%03d.dat" % (n % 1000))
            self.assertTrue(os.path.exists(path), "no cache file for slot %d" % n)
            tile = Image.open(path).convert("RGB")
            self.assertEqual(tile.getpixel((100, 100)), h.tilecolour(h.tilepath(c, r, z, s)),
                             "cache slot %d holds the wrong tile" % n)

    def test_session_then_restart_from_disk_cache(self):
        run = self.rundir()
        run.write_urls(self.server.base)
        prog = self.start(run, "first-run")
        seen = {}

        # First frame: the middle of the z16 world, after the loading panel.
        first = prog.wait_map(*START, "first-frame")
        self.check_quadrants(first)
        seen[START] = first
        # The fast grab reads what xwd reads.
        self.assertIsNone(h.same_picture(first, self.xserver.grab_xwd(prog.window), tol=0))
        agents = set(self.server.agents())
        self.assertEqual(agents, {"Orvista 2.2"})

        # Right at z16 pans to the world's east end: the centre stops half a screen
        # (0.625 tiles) inside its edge; Left twice reaches the west end.
        prog.key("Right")
        prog.wait_map(1.375, 1.0, 16, 4, "right-at-z16-east-end")
        prog.key("Left")
        prog.key("Left")
        prog.wait_map(0.625, 1.0, 16, 4, "left-at-z16-west-end")
        # "Default view" in the menu brings the start back; zooming in is centred on (2, 2).
        prog.key("Return")
        for _ in range(5):
            prog.key("Down")
        prog.key("Alt_L")
        prog.wait_map(*START, "default-view")
        prog.key("BackSpace")
        seen[(2.0, 2.0, 15, 4)] = prog.wait_map(2.0, 2.0, 15, 4, "zoom-in-z15")

        # Pan right by half a tile: column 3 appears; the corner squares of columns 2
        # and 3 in row 2 are now on screen at (32, 120) and (288, 120).
        prog.key("Right")
        img = prog.wait_map(2.5, 2.0, 15, 4, "right-z15")
        seen[(2.5, 2.0, 15, 4)] = img
        for sx, col in ((32, 2), (288, 3)):
            want = h.cornercolour(h.tilepath(col, 2, 15, 4))
            for dx, dy in ((0, 0), (7, 7)):
                self.assertTrue(h.close(img.getpixel((sx + dx, 120 + dy)), want),
                                "corner square of tile (%d, 2) at (%d, 120)" % (col, sx))
            self.assertTrue(h.close(img.getpixel((sx + 8, 128)),
                                    h.tilecolour(h.tilepath(col, 2, 15, 4))))

        # Zoom out: x 2.5 halves to 1.25, inside the z16 world's ends.
        prog.key("Tab")
        prog.wait_map(1.25, 1.0, 16, 4, "zoom-out-z16")
        # Tab at z16 does nothing; zooming in again gives (2.5, 2).
        prog.key("Tab")
        prog.key("BackSpace")
        prog.wait_map(2.5, 2.0, 15, 4, "tab-at-z16-ignored")
        prog.key("Left")
        prog.key("Tab")
        prog.wait_map(*START, "back-to-z16")

        # Next view and back: each shows its name over the map for a moment, then the
        # map is drawn again without it.
        prog.key("Control_L")
        named = h.with_banner(h.mapframe(1.0, 1.0, 16, 5), "Virtual Earth / Aerial")
        prog.wait_for(lambda img: h.same_picture(img, named, tol=h.BLEND_TOLERANCE), "next-view-5-named")
        seen[(1.0, 1.0, 16, 5)] = prog.wait_map(1.0, 1.0, 16, 5, "next-view-5")
        prog.key("space")
        prog.wait_map(*START, "previous-view-4")

        # The information bar, on and off, and on again for the restart.
        prog.key("Shift_L")
        bar = self.check_infobar(prog, *START, run, "info-on")
        prog.key("Shift_L")
        prog.wait_map(*START, "info-off")
        prog.key("Shift_L")
        self.check_infobar(prog, *START, run, "info-on-again")

        result = self.assertClosedCleanly(prog)
        self.assertEqual(result.err, "")
        paths = self.server.requests()
        self.assertEqual(len(paths), len(set(paths)), "a tile was downloaded twice: %s" % paths)
        keys = key_of_paths()
        unknown = [p for p in paths if p not in keys]
        self.assertEqual(unknown, [], "requests for tiles never shown")
        downloaded = [keys[p] for p in paths]
        self.assertEqual(len(downloaded), 4 + 6 + 4)  # z16 view 4, z15 view 4, z16 view 5
        self.check_state_files(run, info=1, downloaded=downloaded)

        # Restart with the server down: everything comes from cache/, pixel for pixel,
        # and the bar is back from the first frame.
        self.server.stop()
        try:
            prog = self.start(run, "restart")
            self.check_infobar(prog, *START, run, "restart-first-frame-with-bar")
            img = prog.grab()
            self.assertIsNone(h.same_picture(img, bar, tol=0), "bar differs from the first run")
            prog.key("Shift_L")
            img = prog.wait_map(*START, "restart-info-off")
            self.assertIsNone(h.same_picture(img, seen[START], tol=0))
            for key, place in (("BackSpace", (2.0, 2.0, 15, 4)), ("Right", (2.5, 2.0, 15, 4)),
                               ("Left", (2.0, 2.0, 15, 4)), ("Tab", START),
                               ("Control_L", (1.0, 1.0, 16, 5))):
                prog.key(key)
                img = prog.wait_map(*place, "restart-%s" % key)
                self.assertIsNone(h.same_picture(img, seen[place], tol=0),
                                  "%s after %s differs from the first run" % (place, key))
            self.assertClosedCleanly(prog)
        finally:
            self.server.start()
        self.check_state_files(run, info=0, downloaded=downloaded)


if __name__ == "__main__":
    h.main()
