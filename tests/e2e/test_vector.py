#!/usr/bin/python3
"""A vector MBTiles file (OpenMapTiles schema, Monaco) as a view in a real window: the
tile drawn with the sea where the sea is, then zoomed in five levels past the file's
deepest (14) to 19, still drawn, never "not available", nothing on stderr."""
import os
import shutil

from PIL import Image, ImageChops

import harness as h

NOWHERE = "http://127.0.0.1:9"  # every other template: nothing answers there
VIEW = 11
COLUMN, ROW, ZOOM = 8529, 5974, 14  # Monaco's densest tile: the port, the sea south-east
SEA = (0xA8, 0xCC, 0xE0)            # the style's water as the 16-bit screen shows it


def urls(over):
    lines = h.testurls(NOWHERE).splitlines()
    slots = [v for v in range(23) if v != 13]
    return "".join((over.get(v, line)) + "\n" for v, line in zip(slots, lines))


def share(img, box, rgb, tol=6):
    x0, y0, x1, y1 = box
    n = sum(1 for x in range(x0, x1) for y in range(y0, y1)
            if all(abs(a - b) <= tol for a, b in zip(img.getpixel((x, y))[:3], rgb)))
    return n / ((x1 - x0) * (y1 - y0))


def na_colour():
    """The commonest colour of the "not available" tile."""
    na = Image.open(os.path.join(h.SOURCE_DIR, "data", "na.png")).convert("RGB")
    return max(na.getcolors(1 << 16))[1]


def colours(img, box):
    x0, y0, x1, y1 = box
    return len({img.getpixel((x, y))[:3] for x in range(x0, x1) for y in range(y0, y1)})


def monaco_rundir(test):
    """A run directory of test whose view VIEW is Monaco's OpenMapTiles MBTiles file."""
    run = test.rundir()
    os.makedirs(run.file("maps"))
    shutil.copy(os.path.join(h.SOURCE_DIR, "tests", "data", "mbtiles", "monaco_omt.mbtiles"),
                run.file("maps", "monaco.mbtiles"))
    run.write("urls.txt", urls({VIEW: "mbtiles:maps/monaco.mbtiles"}))
    return run


class VectorView(h.E2ETest):
    def test_vector_mbtiles_view_draws_and_stays_drawn_past_its_deepest_zoom(self):
        run = monaco_rundir(self)
        # The tile's centre in the middle of the screen: the tile spans x 32..287.
        run.write("data/lastview.dat", h.lastview_bytes(COLUMN + 0.5, ROW + 0.5, 17 - ZOOM, VIEW))
        prog = self.start(run)

        def sea(img):
            got = share(img, (250, 200, 286, 214), SEA)
            return None if got > 0.9 else "sea %.2f of the south-east corner" % got
        last = prog.wait_for(sea, "z14")
        # Past the deepest level: a new picture each level, drawn (never "not available")
        # and never one flat colour in the middle, as the scaled-up pixels of a land
        # block would be at 19.
        na, middle = na_colour(), (100, 60, 220, 180)
        for zoom in range(15, 20):
            prog.key("BackSpace")

            def drawn(img, zoom=zoom, before=last):
                if ImageChops.difference(img.convert("RGB"), before.convert("RGB")).getbbox() is None:
                    return "zoom %d: the picture of the level before" % zoom
                if share(img, (0, 20, 320, 200), na, 2) > 0.01:
                    return "zoom %d: not available" % zoom
                n = colours(img, middle)
                return None if n >= 3 else "zoom %d: %d colours in the middle" % (zoom, n)
            last = prog.wait_for(drawn, "z%d" % zoom)
        r = self.assertClosedCleanly(prog)
        self.assertEqual(r.err, "")


if __name__ == "__main__":
    h.main()
