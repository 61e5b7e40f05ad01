#!/usr/bin/python3
# The names drawn into the world overview's tiles: country names from GMT's DCW country
# polygons, capitals and cities of a million people from scripts/world-places.txt. Owned
# by this module; scripts/mkworld.py places them per zoom and draws them over each band.
"""Places names where they fit and draws them in data/font.ttf, unsmoothed, in the
overview's palette.

Every label is a block of pixels (its text, a city's dot, and a one-pixel halo around
them) that lies inside one tile and touches no other label, so no name is cut at a tile
edge and none covers another. Country names come from standard zoom 2 where the country
is wider than its name; cities from zoom 4, capitals first, then by population. Only
the pixels of a label change: its text and dot take the label's colour, its halo
becomes land (or stays water over water), so lines under the name do not cross it.
"""

import concurrent.futures
import math
import os

import numpy as np
from PIL import Image, ImageDraw, ImageFont

HERE = os.path.dirname(os.path.abspath(__file__))
DCW_COUNTRIES = "/usr/share/gmt/dcw/dcw-countries.txt"
CITIES = os.path.join(HERE, "world-places.txt")

TILE = 256
COUNTRY_ZOOMS = range(2, 7)     # standard zooms with country names
CITY_ZOOMS = range(4, 7)        # standard zooms with city names
COUNTRY_POINTS = 11             # font sizes, pixels
CITY_POINTS = 10
ANCHOR_ZOOM = 4                 # the zoom where a country's label point is found
DOT = 3                         # a city's dot, pixels square
GAP = 2                         # between a dot and its name, pixels
MARGIN = 1                      # free pixels kept between two labels
CHUNK = 40                      # countries asked of one GMT run
WORKERS = 4                     # GMT runs at once


class Label:
    """One name at one zoom: its pixels relative to (x, y), the world pixel of its
    top-left corner: ink (text and dot) and halo as bool arrays of the same shape; name,
    the box of the text with its halo in the same coordinates (left, top, right, bottom)."""

    def __init__(self, text, x, y, ink, halo, colour, name):
        self.text, self.x, self.y, self.ink, self.halo, self.colour = text, x, y, ink, halo, colour
        self.name = name

    def namebox(self):
        """The text's box with its halo in world pixels: always inside one tile."""
        l, t, r, b = self.name
        return self.x + l, self.y + t, self.x + r, self.y + b

    def box(self):
        """(left, top, right, bottom) in world pixels, right and bottom exclusive."""
        h, w = self.ink.shape
        return self.x, self.y, self.x + w, self.y + h


# ---- Inputs ------------------------------------------------------------------------
def mercator(lon, lat, width):
    """World pixel (continuous) of a longitude and latitude on a world width pixels wide."""
    lat = max(-85.0511, min(85.0511, lat))
    y = math.log(math.tan(math.pi / 4.0 + math.radians(lat) / 2.0))
    return (lon + 180.0) * width / 360.0, (1.0 - y / math.pi) * width / 2.0


def mercator_wrapped(lon, lat, width):
    """mercator() with the longitude brought into -180..180 first."""
    return mercator((lon + 180.0) % 360.0 - 180.0, lat, width)


def country_names():
    """{name as DCW's polygons are headed: name} from GMT's country list."""
    names = {}
    with open(DCW_COUNTRIES, encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            names[line.split(None, 2)[2].strip()] = line.split(None, 2)[1]
    return names


def unwrap(lons):
    """The longitudes of one piece (an array) in whichever of -180..180 and 0..360 keeps
    it whole (GMT gives some pieces in the one, some in the other; the smaller span wins)."""
    west = (lons + 180.0) % 360.0 - 180.0
    east = lons % 360.0
    return west if np.ptp(west) <= np.ptp(east) else east


def country_pieces(gmt, workdir):
    """{name: [(lons, lats) arrays per outer polygon]} of every DCW country. GMT takes a
    limited number of countries per run: they are asked for CHUNK at a time."""
    codes = sorted(country_names().values())
    chunks = [codes[i:i + CHUNK] for i in range(0, len(codes), CHUNK)]
    with concurrent.futures.ThreadPoolExecutor(WORKERS) as pool:
        texts = list(pool.map(lambda c: gmt(["coast", "-E" + ",".join(c), "-M", "-Dl"], workdir),
                              chunks))
    pieces = {}
    for text in (t.decode() for t in texts):
        for segment in text.split("\n>")[0:]:
            head, _, body = segment.lstrip(">").partition("\n")
            head = head.strip()
            # "-Ph" heads a hole (a country inside another), not land of this one.
            if not body.strip() or head.startswith("-Ph"):
                continue
            xy = np.array(body.split(), dtype=float).reshape(-1, 2)
            if len(xy) > 2:
                name = head.rsplit(" Segment ", 1)[0].strip()
                pieces.setdefault(name, []).append((unwrap(xy[:, 0]), xy[:, 1]))
    return pieces


def countries(gmt, workdir):
    """[(name, lon, lat, width, height)]: each country's label point (the deepest point
    of its largest piece at ANCHOR_ZOOM) and that piece's size there in pixels, largest
    first."""
    width = TILE << ANCHOR_ZOOM
    out = []
    for name, polys in sorted(country_pieces(gmt, workdir).items()):
        best = None
        for lons, lats in polys:
            lat = np.clip(lats, -85.0511, 85.0511)
            xs = (lons + 180.0) * width / 360.0
            ys = (1.0 - np.log(np.tan(np.pi / 4.0 + np.radians(lat) / 2.0)) / np.pi) * width / 2.0
            area = abs(float(np.dot(xs, np.roll(ys, -1)) - np.dot(np.roll(xs, -1), ys))) / 2
            if best is None or area > best[0]:
                best = (area, xs, ys)
        area, xs, ys = best
        px, py = deepest(list(zip(xs.tolist(), ys.tolist())))
        lon = px * 360.0 / width - 180.0
        lat = math.degrees(math.atan(math.sinh(math.pi * (1.0 - 2.0 * py / width))))
        out.append((area, name, (lon + 180.0) % 360.0 - 180.0, lat, float(np.ptp(xs)), float(np.ptp(ys))))
    out.sort(key=lambda c: (-c[0], c[1]))
    return [c[1:] for c in out]


def deepest(piece):
    """The pixel centre of the polygon farthest (in 4-neighbour steps) from its edge;
    the centre of its box for a polygon of less than a pixel."""
    xs, ys = [p[0] for p in piece], [p[1] for p in piece]
    x0, y0 = math.floor(min(xs)) - 1, math.floor(min(ys)) - 1
    w, h = math.ceil(max(xs)) - x0 + 2, math.ceil(max(ys)) - y0 + 2
    img = Image.new("1", (w, h), 0)
    ImageDraw.Draw(img).polygon([(x - x0, y - y0) for x, y in piece], fill=1)
    cur = np.asarray(img, dtype=bool)
    if not cur.any():
        return (min(xs) + max(xs)) / 2, (min(ys) + max(ys)) / 2
    while True:
        inner = cur.copy()
        inner[1:, :] &= cur[:-1, :]
        inner[:-1, :] &= cur[1:, :]
        inner[:, 1:] &= cur[:, :-1]
        inner[:, :-1] &= cur[:, 1:]
        if not inner.any():
            break
        cur = inner
    rows, cols = np.nonzero(cur)
    # Of the deepest pixels, the one nearest their middle.
    my, mx = rows.mean(), cols.mean()
    k = int(np.argmin((rows - my) ** 2 + (cols - mx) ** 2))
    return x0 + cols[k] + 0.5, y0 + rows[k] + 0.5


def cities():
    """[(name, lon, lat, capital)]: capitals first, then by population, from
    world-places.txt."""
    rows = []
    with open(CITIES, encoding="utf-8") as f:
        for line in f:
            if line.startswith("#"):
                continue
            name, _, people, lat, lon, capital = line.rstrip("\n").split("\t")
            rows.append((-int(capital), -int(people), name, int(lon) / 1e5, int(lat) / 1e5))
    rows.sort()
    return [(name, lon, lat, capital == -1) for capital, _, name, lon, lat in rows]


# ---- Placing -------------------------------------------------------------------------
def text_mask(text, font):
    """The unsmoothed pixels of text: a bool array, cut to its ink."""
    left, top, right, bottom = font.getbbox(text)
    img = Image.new("1", (right - left + 2, bottom - top + 2), 0)
    draw = ImageDraw.Draw(img)
    draw.fontmode = "1"
    draw.text((1 - left, 1 - top), text, font=font, fill=1)
    m = np.asarray(img, dtype=bool)
    rows, cols = np.nonzero(m)
    return m[rows.min():rows.max() + 1, cols.min():cols.max() + 1]


def with_halo(ink):
    """(ink, halo) grown by one pixel on every side: the halo is every pixel next to ink
    (8 neighbours) that is not ink."""
    h, w = ink.shape
    big = np.zeros((h + 2, w + 2), dtype=bool)
    big[1:-1, 1:-1] = ink
    grown = big.copy()
    for dy in (-1, 0, 1):
        for dx in (-1, 0, 1):
            grown[1 + dy:h + 1 + dy, 1 + dx:w + 1 + dx] |= ink
    return big, grown & ~big


def inside_one_tile(x, y, w, h, width):
    return (0 <= x and 0 <= y and x + w <= width and y + h <= width and
            x // TILE == (x + w - 1) // TILE and y // TILE == (y + h - 1) // TILE)


class Placer:
    """The labels of one zoom, each tried at its candidate places in order."""

    def __init__(self, zoom):
        self.width = TILE << zoom
        self.labels = []
        self.taken = []     # boxes of the labels put
        self.reserved = {}  # key: box kept free for a label still to come (a capital's dot)

    def free(self, x, y, w, h, own=None):
        a = (x - MARGIN, y - MARGIN, x + w + MARGIN, y + h + MARGIN)
        others = [b for k, b in self.reserved.items() if k != own]
        return all(a[2] <= b[0] or b[2] <= a[0] or a[3] <= b[1] or b[3] <= a[1]
                   for b in self.taken + others)

    def add(self, text, places, ink, halo, colour, name=None, own=None):
        """Puts the label at the first of places ((x, y) of its top-left) where its name
        (the box name, else all of it) lies in one tile and all of it is free; returns
        whether it was put. A city's dot may cross a tile edge; its name never."""
        h, w = ink.shape
        l, t, r, b = name or (0, 0, w, h)
        for x, y in places:
            if (inside_one_tile(x + l, y + t, r - l, b - t, self.width) and
                    0 <= x and x + w <= self.width and self.free(x, y, w, h, own)):
                self.labels.append(Label(text, x, y, ink, halo, colour, (l, t, r, b)))
                self.taken.append((x, y, x + w, y + h))
                self.reserved.pop(own, None)
                return True
        return False


def place(zoom, country_list, city_list, font_path, colours):
    """The labels of a zoom: [Label]. colours: (country text, city text and dot)."""
    p = Placer(zoom)
    scale = 2.0 ** (zoom - ANCHOR_ZOOM)
    if zoom in CITY_ZOOMS:
        # Country names go first but keep clear of the capitals' dots.
        for i, (name, lon, lat, capital) in enumerate(city_list):
            if capital:
                cx, cy = mercator(lon, lat, p.width)
                dx, dy = int(cx) - DOT // 2, int(cy) - DOT // 2
                p.reserved[i] = (dx - 1, dy - 1, dx + DOT + 1, dy + DOT + 1)
    if zoom in COUNTRY_ZOOMS:
        font = ImageFont.truetype(font_path, COUNTRY_POINTS)
        for name, lon, lat, w, h in country_list:
            ink, halo = with_halo(text_mask(name, font))
            lh, lw = ink.shape
            if w * scale < lw + 4 or h * scale < lh:
                continue   # the country is narrower than its name here
            cx, cy = mercator_wrapped(lon, lat, p.width)
            x, y = int(round(cx - lw / 2)), int(round(cy - lh / 2))
            # Centred on its point, else a line higher or lower; each also moved into
            # its point's tile by as little as it takes (a name wider than the slack of
            # a country stays out).
            tx, ty = int(cx) // TILE * TILE, int(cy) // TILE * TILE
            tries = []
            for by in (0, -(lh + 2), lh + 2):
                tries.append((x, y + by))
                nx = min(max(x, tx), tx + TILE - lw)
                ny = min(max(y + by, ty), ty + TILE - lh)
                if abs(nx - x) <= max(0, (w * scale - lw) / 2) and abs(ny - y - by) <= lh:
                    tries.append((nx, ny))
            p.add(name, tries, ink, halo, colours[0])
    if zoom in CITY_ZOOMS:
        font = ImageFont.truetype(font_path, CITY_POINTS)
        for i, (name, lon, lat, _) in enumerate(city_list):
            text = text_mask(name, font)
            th, tw = text.shape
            cx, cy = mercator(lon, lat, p.width)
            dx, dy = int(cx) - DOT // 2, int(cy) - DOT // 2   # the dot's top-left
            # Name right of the dot, left of it, above it, below it.
            layouts = [
                (0, max(0, (th - DOT) // 2), DOT + GAP, max(0, (DOT - th) // 2)),
                (tw + GAP, max(0, (th - DOT) // 2), 0, max(0, (DOT - th) // 2)),
                ((tw - DOT) // 2 if tw > DOT else 0, th + 1, 0, 0),
                ((tw - DOT) // 2 if tw > DOT else 0, 0, 0, DOT + 1),
            ]
            for ox, oy, tx, ty in layouts:
                w = max(ox + DOT, tx + tw)
                h = max(oy + DOT, ty + th)
                ink = np.zeros((h, w), dtype=bool)
                ink[oy:oy + DOT, ox:ox + DOT] = True
                ink[ty:ty + th, tx:tx + tw] |= text
                ink, halo = with_halo(ink)
                # The text's box with its halo, in the grown label's pixels.
                box = (tx, ty, tx + tw + 2, ty + th + 2)
                if p.add(name, [(dx - ox - 1, dy - oy - 1)], ink, halo, colours[1], box, own=i):
                    break
    return p.labels


# ---- Drawing -------------------------------------------------------------------------
def draw(index, j0, labels, land, water):
    """Draws the parts of the labels that lie in rows j0.. of index (palette indices of
    a band of the world raster, whole width) in place: ink takes the label's colour,
    halo becomes land, or stays water where it was water."""
    h = index.shape[0]
    for lab in labels:
        x0, y0, x1, y1 = lab.box()
        top, bottom = max(y0, j0), min(y1, j0 + h)
        if top >= bottom:
            continue
        part = index[top - j0:bottom - j0, x0:x1]
        ink = lab.ink[top - y0:bottom - y0]
        halo = lab.halo[top - y0:bottom - y0] & (part != water)
        part[halo] = land
        part[ink] = lab.colour
