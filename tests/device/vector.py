"""The vector case of the emulated board (tests/device/board.py): a vector view over a
dense city, Monaco's OpenMapTiles MBTiles file, put on the card beside the package (not
in it: the package stays within its size) and named in a view's slot of urls.txt, with
data/lastview.dat opening the map on the city's densest tile. The board's first frame
must be the one the desktop build draws from the same directory (orvista-tile --frame),
every pixel but the attribution's rows; its time
from the launcher's start to that picture is the cold first frame. A key then zooms out
to the level above, whose tiles are cold too: its time from the key to the desktop's
picture of that level. The memory session then pans and zooms over the city's tiles and
reads the program's VmRSS."""

import os
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "e2e"))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "support"))
import harness as h  # noqa: E402  (imported in the main thread: it sets a signal handler)
import programtiles  # noqa: E402

CITY_MAP = os.path.join(SOURCE_DIR, "tests", "data", "mbtiles", "monaco_omt.mbtiles")
SLOT = 11                            # the view whose urls.txt line names the city's file
COLUMN, ROW, ZOOM = 8529, 5974, 14   # Monaco's densest tile, its centre in the middle
FIRST_FRAME_S = 1.5                  # target: the launcher's start to the whole picture

# After the first frame, Tab: the level above, whose tiles nothing has decoded yet.
KEY, KEY_ZOOM = "tab", ZOOM - 1

# The session over the city's tiles from there: two levels past the file's deepest,
# pans across them, out to 13 and in again, 30 keys.
KEYS = (["backspace"] * 3 + ["right"] * 6 + ["down"] * 4 + ["tab"] * 3 + ["left"] * 6
        + ["up"] * 4 + ["backspace"] + ["right"] * 3)


def centre(zoom):
    """data/lastview.dat with the densest tile's centre in the middle at standard zoom
    zoom (at most ZOOM), in the city's view."""
    scale = float(1 << (ZOOM - zoom))
    return h.lastview_bytes((COLUMN + 0.5) / scale, (ROW + 0.5) / scale, 17 - zoom, SLOT)


def slot_line(view):
    """The line of urls.txt holding view's template (views 0-12, then 14-22)."""
    return view if view < 13 else view - 1


def city_tree(unpacked, work):
    """A copy of the unpacked package's tree with the city's map on the card:
    maps/monaco.mbtiles, the slot's urls.txt line naming it and the last view on it."""
    tree = os.path.join(work, "tree")
    shutil.copytree(unpacked, tree, symlinks=True)
    app = os.path.join(tree, "orvista")
    os.makedirs(os.path.join(app, "maps"))
    shutil.copy(CITY_MAP, os.path.join(app, "maps", "monaco.mbtiles"))
    with open(os.path.join(app, "urls.txt")) as f:
        lines = f.read().splitlines()
    lines[slot_line(SLOT)] = "mbtiles:maps/monaco.mbtiles"
    with open(os.path.join(app, "urls.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")
    with open(os.path.join(app, "data", "lastview.dat"), "wb") as f:
        f.write(centre(ZOOM))
    return tree


def desktop_frame(tree, work, zoom=ZOOM):
    """The first frame the desktop build draws in a copy of tree's program folder opening
    at the city's standard zoom zoom (tests/support/programtiles.py); raises when it
    cannot."""
    folder = os.path.join(work, "desktop-%d" % zoom)
    shutil.copytree(os.path.join(tree, "orvista"), folder, symlinks=True)
    with open(os.path.join(folder, "data", "lastview.dat"), "wb") as f:
        f.write(centre(zoom))
    picture = programtiles.first_frame(folder)
    picture.save(os.path.join(work, "desktop-%d.png" % zoom))
    return picture
