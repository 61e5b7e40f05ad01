#!/usr/bin/python3
"""The world overview out of the box: the run directory that `cmake --install` lays out,
with its sample urls.txt and data/world.mbtiles, started with no tile server at all,
shows the world map on its first frame (its tiles as orvista-tile draws them, and the
very frame it draws under the dummy driver), each place on the pixel the conversion
gives, and the overview's attribution small at the bottom right."""
import os
import shutil
import subprocess
import sys
import unittest

from PIL import Image

import harness as h

sys.path.insert(0, os.path.join(h.SOURCE_DIR, "tests", "support"))
import programtiles  # noqa: E402

BUILD_DIR = os.path.dirname(os.path.abspath(h.BINARY))
START = (1.0, 1.0, 16)        # x, y, z of the first frame (view 4)
# Places far from every coast, all on the first frame (the world at z 16 spans longitude
# -112.5..112.5 and about latitude -62..62 of the screen): name, latitude, longitude, and
# whether it is water.
PLACES = [
    ("the Sahara", 23.0, 12.0, False),
    ("the middle of Kazakhstan", 48.0, 68.0, False),
    ("the Brazilian highlands", -10.0, -50.0, False),
    ("the Congo basin", -1.0, 22.0, False),
    ("the middle of the North Atlantic", 40.0, -40.0, True),
    ("the Atlantic at the equator", 0.0, -25.0, True),
    ("the middle of the Indian Ocean", -20.0, 75.0, True),
    ("the South Atlantic", -40.0, -15.0, True),
]


def watery(rgb):
    """Whether a pixel of the overview is its water (blue well above red), not its land
    (whatever the palette, borders and coasts blended in)."""
    return rgb[2] > rgb[0] + 24


class InstalledRunDir:
    """The program's directory as `cmake --install` makes it from the build."""

    def __init__(self):
        self.path = h._tempdir("orvista-e2e-installed-")
        subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", self.path],
                       check=True, stdout=subprocess.DEVNULL)

    def file(self, *parts):
        return os.path.join(self.path, *parts)

    def remove(self):
        shutil.rmtree(self.path, ignore_errors=True)
        h._forget_dir(self.path)


def overview_frame(path, x, y, z):
    """The screen the program should compose from the MBTiles file at path with the
    view centre (x, y) at zoom z (whole pixels), its tiles drawn by the program's own
    tile path (orvista-tile)."""
    zoom = 17 - z
    n = 1 << zoom
    wx = round(x * h.TILE) - h.SCREEN_W // 2
    wy = round(y * h.TILE) - h.SCREEN_H // 2
    c0, r0 = max(0, wx // h.TILE), max(0, wy // h.TILE)
    c1 = min(n, (wx + h.SCREEN_W - 1) // h.TILE + 1)
    r1 = min(n, (wy + h.SCREEN_H - 1) // h.TILE + 1)
    img = Image.new("RGB", (h.SCREEN_W, h.SCREEN_H), (0, 0, 0))
    if c1 > c0 and r1 > r0:
        tiles = programtiles.mbtiles_block(path, zoom, c0, r0, c1 - c0, r1 - r0)
        img.paste(tiles, (c0 * h.TILE - wx, r0 * h.TILE - wy))
    return img


def panel_corner(img, bare):
    """(left, top) of the darkened panel that holds the bottom-right corner of img over
    the bare map: the first column of the bottom row and the first row of the right
    column from which on every pixel is the map darkened."""
    px, want = img.convert("RGB").load(), bare.convert("RGB").load()

    def dark(x, y):
        return h.close(px[x, y], h.darkened(want[x, y], h.ATTRIBUTION_ALPHA))
    left = h.SCREEN_W
    while left > 0 and dark(left - 1, h.SCREEN_H - 1):
        left -= 1
    top = h.SCREEN_H
    while top > 0 and dark(h.SCREEN_W - 1, top - 1):
        top -= 1
    return left, top


class OverviewTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        if not os.path.exists(h.BINARY):
            raise RuntimeError("no program at %s (set ORVISTA_BINARY)" % h.BINARY)
        cls.shots = h.Shots(cls.__name__)
        cls.xserver = h.XServer().start()

    @classmethod
    def tearDownClass(cls):
        cls.xserver.stop()
        cls.shots.finish()

    def test_first_frame_is_the_world_with_no_server(self):
        rundir = InstalledRunDir()
        self.addCleanup(rundir.remove)
        world = rundir.file("data", "world.mbtiles")
        self.assertTrue(os.path.exists(world), "the installed data/ has no world.mbtiles")
        with open(rundir.file("urls.txt")) as f:
            self.assertEqual(f.read().split()[4], "mbtiles:data/world.mbtiles")

        prog = h.Orvista(self.xserver, rundir, self.shots, "installed",
                         binary=rundir.file("orvista"))
        self.addCleanup(prog.kill)
        # The window shows what the program draws under the dummy driver, started in
        # the same folder (the frame the board's is compared with), above the
        # attribution's rows (its translucent panel blends at each screen's depth); the
        # names drawn over the tiles are in that frame too.
        drawn = programtiles.first_frame(rundir.path)
        above = (0, 0, h.SCREEN_W, h.SCREEN_H - h.ATTRIBUTION_HIGHEST)
        img = prog.wait_for(lambda i: h.same_picture(i, drawn, box=above), "first-frame")
        # The attribution: a darkened panel in the bottom-right corner over the bare
        # tiles, found from the corner out (names may lie in its rows further left).
        bare = overview_frame(world, *START)
        left, top = panel_corner(img, bare)
        self.assertGreater(left, 0)  # the overview's line is short: one line, not the width
        self.assertGreater(top, h.SCREEN_H - h.ATTRIBUTION_HIGHEST)

        # Sea and land where they are, read from the tiles under the names.
        px = bare.convert("RGB").load()
        for name, lat, lon, water in PLACES:
            sx, sy = h.latlon2screen(lat, lon, *START)
            self.assertTrue(0 <= sx < h.SCREEN_W and 0 <= sy < h.SCREEN_H, name)
            self.assertEqual(watery(px[sx, sy]), water, "%s at (%d, %d) is %s, not %s" % (
                name, sx, sy, px[sx, sy], "water" if water else "land"))

        r = prog.close()
        self.assertEqual((r.how, r.status, r.out, r.err), ("close-request", 0, "quit!\n", ""))


if __name__ == "__main__":
    h.main()
