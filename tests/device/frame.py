"""The first frame the board must show: the desktop build's first frame started in the
same package folder (the world overview's middle at standard zoom 1, with its names),
as the program's 16-bit screen holds it (tests/support/programtiles.py), and its
comparison with a screen dump (PPM) of the board's display, at any whole scale."""

import functools
import os
import sys

from PIL import Image, ImageChops

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import programtiles  # noqa: E402

SCREEN_W, SCREEN_H = 320, 240


@functools.lru_cache(maxsize=None)
def expected(mbtiles):
    """The start view of the package whose data/world.mbtiles is at mbtiles, as the desktop
    program shows it on its first frame: 320x240 RGB."""
    picture = programtiles.first_frame(os.path.dirname(os.path.dirname(os.path.abspath(mbtiles))))
    if picture.size != (SCREEN_W, SCREEN_H):
        raise RuntimeError("the desktop's first frame is %dx%d" % picture.size)
    return picture


def as565(image):
    """An RGB image as the 16-bit screen keeps it: the top 5, 6 and 5 bits of each pixel."""
    r, g, b = image.split()
    return Image.merge("RGB", (r.point(lambda v: v & 0xF8), g.point(lambda v: v & 0xFC),
                               b.point(lambda v: v & 0xF8)))


ATTRIBUTION_ROWS = 36  # the most an attribution takes at the bottom: three small lines


def compare(picture, dump_path):
    """Compares the dump with the picture shown centred and scaled by the largest whole
    factor that fits, the border black, but for the rows an attribution may take.
    Returns (factor, wrong pixels, dump size)."""
    shot = Image.open(dump_path).convert("RGB")
    w, h = shot.size
    # QEMU's Cirrus card ignores the double scan of a 320x240 mode and shows 480 lines
    # from the start of the picture: the panel shows the upper 240 of them.
    if (w, h) == (SCREEN_W, 2 * SCREEN_H):
        shot = shot.crop((0, 0, SCREEN_W, SCREEN_H))
        w, h = shot.size
    k = max(1, min(w // SCREEN_W, h // SCREEN_H))
    left, top = (w - SCREEN_W * k) // 2, (h - SCREEN_H * k) // 2
    want = Image.new("RGB", (w, h))
    want.paste(picture.resize((SCREEN_W * k, SCREEN_H * k), Image.NEAREST), (left, top))
    diff = ImageChops.difference(as565(shot), as565(want))
    r, g, b = diff.split()
    anyband = ImageChops.lighter(ImageChops.lighter(r, g), b)
    # The map's attribution line sits in the picture's bottom rows, over the map: those
    # rows are left out (the desktop tests check the line itself).
    anyband.paste(0, (left, top + (SCREEN_H - ATTRIBUTION_ROWS) * k, left + SCREEN_W * k, top + SCREEN_H * k))
    wrong = w * h - anyband.histogram()[0]
    return k, wrong, (w, h)
