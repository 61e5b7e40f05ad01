#!/usr/bin/python3
"""The names on the world overview (scripts/worldlabels.py through scripts/mkworld.py):
every name lies whole inside one tile and no label touches another at any zoom; country
names from zoom 2, cities from zoom 4; drawing a label changes only its own pixels; and
the shipped data/world.mbtiles is exactly the unlabelled rendering with the labels drawn
over it (zooms 2 and 4 rendered again here with GMT)."""
import io
import os
import sqlite3
import sys
import tempfile
import shutil
import unittest

import numpy as np
from PIL import Image

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "scripts"))
import mkworld       # noqa: E402
import worldlabels   # noqa: E402

FONT = os.path.join(ROOT, "data", "font.ttf")
WORLD = os.path.join(ROOT, "data", "world.mbtiles")
TILE = 256


def disjoint(a, b, margin):
    return (a[2] + margin <= b[0] or b[2] + margin <= a[0] or
            a[3] + margin <= b[1] or b[3] + margin <= a[1])


class Labels(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="worldlabels-test-")
        cls.names = (worldlabels.countries(mkworld.gmt, cls.work), worldlabels.cities())
        cls.labels = {z: mkworld.labels_of(z, cls.names, FONT) for z in mkworld.ZOOMS}

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def test_names_whole_in_one_tile_and_apart(self):
        for z, labels in self.labels.items():
            width = TILE << z
            boxes = [lab.box() for lab in labels]
            for lab in labels:
                l, t, r, b = lab.namebox()
                self.assertTrue(0 <= l and 0 <= t and r <= width and b <= width, lab.text)
                self.assertEqual((l // TILE, t // TILE), ((r - 1) // TILE, (b - 1) // TILE),
                                 "%r is cut at a tile edge at zoom %d" % (lab.text, z))
                # Outside the name's box there is at most a city's dot.
                ink = lab.ink.copy()
                nl, nt, nr, nb = lab.name
                ink[nt:nb, nl:nr] = False
                self.assertLessEqual(int(ink.sum()), worldlabels.DOT ** 2, lab.text)
            for i in range(len(boxes)):
                for j in range(i + 1, len(boxes)):
                    self.assertTrue(disjoint(boxes[i], boxes[j], worldlabels.MARGIN),
                                    "%r and %r touch at zoom %d" % (labels[i].text, labels[j].text, z))

    def test_countries_from_zoom_2_cities_from_zoom_4(self):
        def texts(z, colour):
            return {lab.text for lab in self.labels[z] if lab.colour == colour}
        for z in (0, 1):
            self.assertEqual(self.labels[z], [])
        for z in (2, 3):
            self.assertEqual(texts(z, mkworld.COAST), set())
            self.assertLessEqual({"Brazil", "China", "Australia", "Canada"}, texts(z, mkworld.BORDER))
        self.assertIn("France", texts(3, mkworld.BORDER))
        for z in (4, 5, 6):
            self.assertLessEqual({"Paris", "London", "Tokyo", "Buenos Aires", "Moscow"},
                                 texts(z, mkworld.COAST))
            self.assertIn("Germany", texts(z, mkworld.BORDER))

    def test_drawing_changes_only_the_labels_pixels(self):
        # A band of water on the left, land on the right, a border line across it.
        band = np.full((TILE, 4 * TILE), mkworld.WATER, dtype=np.uint8)
        band[:, 2 * TILE:] = mkworld.LAND
        band[100, :] = mkworld.BORDER
        before = band.copy()
        z = 2
        labels = [lab for lab in self.labels[z] if lab.box()[1] < TILE]
        self.assertTrue(labels)
        worldlabels.draw(band, 0, labels, mkworld.LAND, mkworld.WATER)
        mine = np.zeros(band.shape, dtype=bool)
        for lab in labels:
            x0, y0, x1, y1 = lab.box()
            mine[y0:y1, x0:x1] |= lab.ink | lab.halo
            ink = band[y0:y1, x0:x1][lab.ink]
            self.assertTrue((ink == lab.colour).all(), lab.text)
            halo = band[y0:y1, x0:x1][lab.halo]
            under = before[y0:y1, x0:x1][lab.halo]
            self.assertTrue(((under == mkworld.WATER) == (halo == mkworld.WATER)).all(), lab.text)
        self.assertTrue((band[~mine] == before[~mine]).all())

    def test_shipped_overview_is_the_map_with_these_labels(self):
        db = sqlite3.connect(WORLD)
        try:
            for z in (2, 4):
                borders = mkworld.border_lines(z, self.work)
                n = 1 << z
                for band in range(n):
                    want = mkworld.render_band(z, band, borders, self.work)
                    worldlabels.draw(want, band * TILE, self.labels[z], mkworld.LAND, mkworld.WATER)
                    for col in range(n):
                        blob = db.execute("SELECT tile_data FROM tiles WHERE zoom_level=? AND "
                                          "tile_column=? AND tile_row=?",
                                          (z, col, n - 1 - band)).fetchone()[0]
                        got = np.asarray(Image.open(io.BytesIO(blob)))
                        tile = want[:, col * TILE:(col + 1) * TILE]
                        diff = np.argwhere(got != tile)
                        self.assertEqual(len(diff), 0, "zoom %d tile (%d, %d) differs first at "
                                         "%s" % (z, col, band, diff[:1].tolist()))
        finally:
            db.close()


if __name__ == "__main__":
    unittest.main(verbosity=2)
