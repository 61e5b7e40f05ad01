#!/usr/bin/python3
# Makes data/world.mbtiles, the offline world overview, and its licence file from the
# GSHHG shorelines and borders of Debian's GMT packages. Owned by this script alone;
# scripts/mkdata.py runs it, and it can be run by itself.
"""Renders the world overview deterministically: Web Mercator, standard zooms 0-6.

Each zoom is one raster of the whole world (256 * 2^zoom pixels square, exactly the
Web Mercator extent of +-20037508.34 m, latitude +-85.0511), classified pixel by pixel:
GMT's grdlandmask says land or water at the latitude and longitude of every pixel
centre, so a place lands on the pixel that the viewer's own conversion gives it and the
tiles cut from one raster meet without seams. Coast pixels (land beside water, lakes
included) and the national borders (land only) are marked over it. The tiles are
palette PNGs of four colours, written into an MBTiles file in a fixed order, so the
same inputs give the same bytes. Country names (from zoom 2) and capitals and cities of
a million people (from zoom 4) are drawn into the tiles by scripts/worldlabels.py, each
whole inside one tile and clear of the others.

Needs /usr/bin/python3 with python3-pil and python3-numpy, and gmt with
gmt-gshhg-low. Usage: scripts/mkworld.py [repository root]
"""

import concurrent.futures
import io
import math
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image, ImageDraw

import worldlabels  # the names drawn into the tiles, scripts/worldlabels.py

# ---- Inputs and geometry ----------------------------------------------------------
GMT = "gmt"
GSHHG_COPYRIGHT = "/usr/share/doc/gmt-gshhg-low/copyright"
LGPL_TEXT = "/usr/share/common-licenses/LGPL-3"
GPL_TEXT = "/usr/share/common-licenses/GPL-3"

TILE = 256                  # pixels, one tile
ZOOMS = range(0, 7)         # standard (MBTiles) zoom levels made
BAND = 256                  # raster rows classified by one grdlandmask run (one tile row)
LAT_OVERSAMPLE = 2          # grid rows per smallest pixel row height of a band
WORKERS = 4                 # GMT runs at once
MIN_FEATURE = 2.0           # pixels (area) at the equator below which GSHHG drops a shape
EQUATOR_KM = 40075.016686   # kilometres, the Web Mercator sphere's circumference


def resolution(zoom):
    """GSHHG resolution letter for a zoom: low (1 km) up to 4, intermediate (200 m) above."""
    return "l" if zoom <= 4 else "i"


# ---- Colours and their palette indices (R, G, B) ------------------------------------
WATER, LAND, COAST, BORDER = 0, 1, 2, 3
PALETTE = [
    (112, 164, 214),   # water: sea and lakes
    (236, 226, 192),   # land
    (38, 74, 124),     # coast: land pixels beside water
    (192, 72, 96),     # national borders on land
]

NAME = "World overview"


def gshhg_version():
    """The upstream version of the installed GSHHG data ("2.3.7" of Debian's 2.3.7-6)."""
    done = subprocess.run(["dpkg-query", "-W", "-f=${Version}", "gmt-gshhg-low"],
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=False)
    version = done.stdout.decode().strip()
    if done.returncode != 0 or not version:
        sys.exit("mkworld: gmt-gshhg-low is not installed")
    return version.split(":")[-1].rsplit("-", 1)[0]


def attribution():
    # Drawn at the bottom right of every frame of the overview: short, at most two lines.
    return ("GSHHG %s, DCW \u00a9 The GMT Team (LGPL); names \u00a9 GeoNames (CC BY 4.0)"
            % gshhg_version())


# ---- Web Mercator rows ---------------------------------------------------------------
def row_latitude(j, width):
    """Latitude in degrees of the centre of raster row j of a world width pixels high."""
    v = (j + 0.5) / width
    return math.degrees(math.atan(math.sinh(math.pi * (1.0 - 2.0 * v))))


def mercator_row(lat, width):
    """Raster row coordinate (continuous, 0 at the top edge) of a latitude."""
    lat = max(-89.9, min(89.9, lat))
    y = math.log(math.tan(math.pi / 4.0 + math.radians(lat) / 2.0))
    return (1.0 - y / math.pi) * width / 2.0


# ---- GMT ---------------------------------------------------------------------------
def gmt(args, workdir):
    """Runs one GMT module in workdir, keeping no history, and returns its stdout."""
    done = subprocess.run([GMT] + args + ["--GMT_HISTORY=false"], cwd=workdir, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, check=False)
    if done.returncode != 0:
        sys.exit("mkworld: gmt %s failed:\n%s" % (" ".join(args), done.stderr.decode()))
    return done.stdout


def min_area(zoom):
    """GSHHG's -A threshold in km^2: MIN_FEATURE pixels at the equator."""
    km = EQUATOR_KM / (TILE << zoom)
    return MIN_FEATURE * km * km


def land_band(zoom, j0, j1, workdir):
    """Land (1) or water (0) at the centre of every pixel of raster rows j0..j1-1, as
    a uint8 array of (j1 - j0) rows of the whole world's width."""
    width = TILE << zoom
    lats = [row_latitude(j, width) for j in range(j0, j1)]
    # The grid's rows are evenly spaced in latitude, finer than the smallest pixel row
    # of the band; each pixel row takes the grid row nearest its centre.
    height = min(row_latitude(j, width) - row_latitude(j + 1, width) for j in range(j0, j1))
    step = height / LAT_OVERSAMPLE
    top = lats[0]
    count = max(1, math.ceil((top - lats[-1]) / step))
    bottom = top - count * step
    dx = 360.0 / width
    grid = os.path.join(workdir, "band-%d-%d.grd" % (zoom, j0))
    region = "-R%r/%r/%r/%r" % (-180.0 + dx / 2, 180.0 - dx / 2, bottom, top)
    gmt(["grdlandmask", region, "-I%r/%r" % (dx, step), "-D" + resolution(zoom),
         "-N0/1/0/1/0", "-A%r" % min_area(zoom), "-G" + grid + "=bb"], workdir)
    raw = gmt(["grd2xyz", grid, "-ZTLc"], workdir)
    os.unlink(grid)
    rows = np.frombuffer(raw, dtype=np.uint8).reshape(count + 1, width)
    pick = [min(count, max(0, round((top - lat) / step))) for lat in lats]
    return rows[pick]


def border_lines(zoom, workdir):
    """National borders as lists of (column, row) raster points, one list per piece."""
    text = gmt(["coast", "-Rd", "-D" + resolution(zoom), "-N1", "-M"], workdir).decode()
    width = TILE << zoom
    lines, cur = [], []
    for line in text.splitlines() + [">"]:
        if line.startswith(">"):
            if len(cur) > 1:
                lines.append(cur)
            cur = []
            continue
        lon, lat = (float(v) for v in line.split()[:2])
        point = ((lon + 180.0) * width / 360.0, mercator_row(lat, width))
        # A piece that jumps across the antimeridian is split there, not drawn across.
        if cur and abs(point[0] - cur[-1][0]) > width / 2:
            if len(cur) > 1:
                lines.append(cur)
            cur = []
        cur.append(point)
    return lines


# ---- Rendering -----------------------------------------------------------------------
def render_band(zoom, band, borders, workdir):
    """Palette indices of tile row `band`: a (TILE, width) uint8 array."""
    width = TILE << zoom
    j0, j1 = band * TILE, (band + 1) * TILE
    h0, h1 = max(0, j0 - 1), min(width, j1 + 1)   # one row of halo for the coast test
    land = land_band(zoom, h0, h1, workdir).astype(bool)
    # Neighbours wrap around the antimeridian; beyond the top and bottom edges the
    # nearest row stands in.
    up = np.vstack([land[:1], land[:-1]])
    down = np.vstack([land[1:], land[-1:]])
    left = np.roll(land, 1, axis=1)
    right = np.roll(land, -1, axis=1)
    coast = land & ~(up & down & left & right)

    # Borders drawn one pixel wide; PIL's pixel (i, j) is centred on (i, j), the
    # raster's on (i + 0.5, j + 0.5).
    mask = Image.new("L", (width, h1 - h0), 0)
    draw = ImageDraw.Draw(mask)
    for piece in borders:
        rows = [p[1] for p in piece]
        if max(rows) < h0 - 1 or min(rows) > h1 + 1:
            continue
        draw.line([(x - 0.5, y - 0.5 - h0) for x, y in piece], fill=1, width=1)
    border = np.asarray(mask, dtype=bool)

    index = np.full(land.shape, WATER, dtype=np.uint8)
    index[land] = LAND
    index[land & border] = BORDER
    index[coast] = COAST
    return index[j0 - h0:j0 - h0 + TILE]


def tile_png(index):
    """One 256x256 tile of palette indices as a 2-bit palette PNG."""
    img = Image.fromarray(np.ascontiguousarray(index), "P")
    img.putpalette([c for rgb in PALETTE for c in rgb])
    out = io.BytesIO()
    img.save(out, "PNG", bits=2, optimize=False, compress_level=9)
    return out.getvalue()


def labels_of(zoom, names, font):
    """The labels of a zoom: countries in the border colour, cities in the coast colour."""
    return worldlabels.place(zoom, names[0], names[1], font, (BORDER, COAST))


def render_zoom(zoom, workdir, pool, names, font):
    """{(column, tms_row): png bytes} for every tile of a zoom. names: (countries,
    cities) as worldlabels gives them; font: the TrueType file they are drawn in."""
    borders = border_lines(zoom, workdir)
    labels = labels_of(zoom, names, font)
    n = 1 << zoom
    bands = pool.map(lambda b: (b, render_band(zoom, b, borders, workdir)), range(n))
    tiles = {}
    for band, index in bands:
        worldlabels.draw(index, band * TILE, labels, LAND, WATER)
        for col in range(n):
            tiles[(col, n - 1 - band)] = tile_png(index[:, col * TILE:(col + 1) * TILE])
    return tiles


# ---- MBTiles -------------------------------------------------------------------------
def metadata():
    return [
        ("name", NAME),
        ("format", "png"),
        ("type", "baselayer"),
        ("version", "1"),
        ("description", "Coastlines, lakes, national borders, country and city names of the world"),
        ("attribution", attribution()),
        ("bounds", "-180.0,-85.0511,180.0,85.0511"),
        ("center", "0.0,0.0,2"),
        ("minzoom", str(min(ZOOMS))),
        ("maxzoom", str(max(ZOOMS))),
    ]


def write_mbtiles(path, tiles):
    """tiles: {(zoom, column, tms_row): bytes}. Written to a temporary file, compacted,
    then renamed over path."""
    tmp = path + ".tmp"
    if os.path.exists(tmp):
        os.unlink(tmp)
    db = sqlite3.connect(tmp)
    db.execute("CREATE TABLE metadata (name TEXT, value TEXT)")
    db.execute("CREATE TABLE tiles (zoom_level INTEGER, tile_column INTEGER, "
               "tile_row INTEGER, tile_data BLOB)")
    db.execute("CREATE UNIQUE INDEX tile_index ON tiles (zoom_level, tile_column, tile_row)")
    db.executemany("INSERT INTO metadata (name, value) VALUES (?, ?)", metadata())
    db.executemany("INSERT INTO tiles VALUES (?, ?, ?, ?)",
                   [(z, c, r, tiles[(z, c, r)]) for z, c, r in sorted(tiles)])
    db.commit()
    db.execute("VACUUM")
    db.close()
    os.replace(tmp, path)


# ---- Licence ---------------------------------------------------------------------------
def write_licence(path):
    """Where the data comes from, its copyright and the LGPL-3 (with the GPL-3 it builds on)."""
    with open(GSHHG_COPYRIGHT) as f:
        copyright_lines = [l for l in f.read().splitlines() if l.startswith("Copyright:")]
    head = (
        "data/world.mbtiles: the world overview of Orvista, made by scripts/mkworld.py.\n"
        "\n"
        "Its coastlines, lakes and national borders are GSHHG " + gshhg_version() + "\n"
        "(A Global Self-consistent, Hierarchical, High-resolution Geography Database),\n"
        "from Debian's gmt-gshhg-low package, rendered with GMT (Debian's gmt package).\n"
        "https://www.soest.hawaii.edu/pwessel/gshhg/\n"
        "\n"
        "Wessel, P., and W. H. F. Smith, A Global Self-consistent, Hierarchical,\n"
        "High-resolution Shoreline Database, J. Geophys. Res., 101, 8741-8743, 1996.\n"
        "\n"
        "GSHHG " + copyright_lines[0] + "\n"
        "GSHHG is distributed under the GNU Lesser General Public License, version 3\n"
        "or later; the rendered tiles are distributed under the same licence. Its text\n"
        "follows, then the GNU General Public License, version 3, that it extends.\n"
        "\n"
        "The country names, and the outlines their places are found from, are DCW-GMT\n"
        "(the Digital Chart of the World for GMT), as Debian's gmt-common package ships\n"
        "it: Copyright 1991-2022 the GMT Team, under the same licence (LGPL-3 or later).\n"
        "\n"
        "The names and places of the capitals and of the cities of a million people are\n"
        "GeoNames' (https://www.geonames.org/), licensed under the Creative Commons\n"
        "Attribution 4.0 International licence (https://creativecommons.org/licenses/by/4.0/);\n"
        "see data/places-LICENSE.txt. They are drawn in DejaVu Sans (data/font.ttf).\n"
        "\n")
    with open(LGPL_TEXT) as f:
        lgpl = f.read()
    with open(GPL_TEXT) as f:
        gpl = f.read()
    rule = "\n" + "=" * 78 + "\n\n"
    with open(path, "w") as f:
        f.write(head + rule + lgpl.rstrip() + "\n" + rule + gpl.rstrip() + "\n")


# ---- Main -----------------------------------------------------------------------------
def make_world(root):
    data = os.path.join(root, "data")
    os.makedirs(data, exist_ok=True)
    workdir = tempfile.mkdtemp(prefix="mkworld-")
    try:
        tiles = {}
        names = (worldlabels.countries(gmt, workdir), worldlabels.cities())
        font = os.path.join(data, "font.ttf")
        with concurrent.futures.ThreadPoolExecutor(WORKERS) as pool:
            for zoom in ZOOMS:
                for (col, row), png in render_zoom(zoom, workdir, pool, names, font).items():
                    tiles[(zoom, col, row)] = png
        write_mbtiles(os.path.join(data, "world.mbtiles"), tiles)
    finally:
        shutil.rmtree(workdir, ignore_errors=True)
    write_licence(os.path.join(data, "world-LICENSE.txt"))


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(
        os.path.dirname(os.path.abspath(__file__)))
    make_world(root)


if __name__ == "__main__":
    main()
