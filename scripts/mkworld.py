#!/usr/bin/python3
# Makes data/world.mbtiles, the offline world overview, and its licence file from the
# GSHHG shorelines and borders of Debian's GMT packages. Owned by this script alone;
# scripts/mkdata.py runs it, and it can be run by itself.
"""Writes the world overview deterministically as vector tiles: Web Mercator, standard
zooms 0-6, one gzip-compressed Mapbox Vector Tile per tile, in the OpenMapTiles schema
so that the program's built-in style draws it like any other such file.

Layers, drawn over the land of the background:
    water     class "ocean" (the tile less the land) and class "lake" (GSHHG's lakes,
              their islands as holes)
    boundary  the national borders of DCW, admin_level 2
    place     class "country" (every DCW country, at its deepest inland point, rank 1-6
              by area on screen or by people, whichever is better) and class "city"
              (capitals, capital 2, and cities of a million people from
              scripts/world-places.txt, rank by population) with "name"
    water_name class "ocean", "sea" or "lake": the oceans, the main seas and the
              largest lakes (WATER_NAMES), with "name" and "rank"

GMT dumps the shorelines cut into its storage bins; the pieces are joined end to start
into whole rings, brought to Web Mercator, simplified for each zoom to a fraction of a
pixel (Douglas-Peucker), then cut to each tile with a buffer. Rounding happens once, in
tile units, so the same inputs give the same bytes. The tile encoder is this script's
own (protobuf by hand: three messages and packed varints).

Needs /usr/bin/python3 with python3-numpy (and python3-pil for the countries' points,
scripts/worldlabels.py), and gmt with gmt-gshhg-low. Usage: scripts/mkworld.py [root]
"""

import concurrent.futures
import gzip
import json
import math
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile

import numpy as np

import worldlabels  # the places named: countries' points and cities, scripts/worldlabels.py
from mkpmtiles import varint  # protobuf's base-128 integers, as PMTiles directories write them

# ---- Inputs and geometry ----------------------------------------------------------
GMT = "gmt"
GSHHG_COPYRIGHT = "/usr/share/doc/gmt-gshhg-low/copyright"
LGPL_TEXT = "/usr/share/common-licenses/LGPL-3"
GPL_TEXT = "/usr/share/common-licenses/GPL-3"

TILE = 256                  # pixels, one tile on screen
EXTENT = 4096               # tile units across one tile
BUFFER = 64                 # tile units drawn beyond each edge (4 pixels)
ZOOMS = range(0, 7)         # standard (MBTiles) zoom levels made
CITY_ZOOM = 3               # the first zoom with city names
TOLERANCE = 0.4             # pixels: the most a simplified line strays from GSHHG's
MIN_FEATURE = 2.0           # pixels (area) at the equator below which GSHHG drops a shape
EQUATOR_KM = 40075.016686   # kilometres, the Web Mercator sphere's circumference
MAX_LAT = 89.0              # degrees: latitudes are clamped here before projecting
WORKERS = 4                 # GMT runs at once
NAME = "World overview"


def resolution(zoom):
    """GSHHG resolution letter for a zoom: low (5 km) up to 4, intermediate (1 km) above."""
    return "l" if zoom <= 4 else "i"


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


def segments(text):
    """[(level, [(lon, lat)])] of a GMT multisegment dump; level from "Level N" heads (0
    when the head has none)."""
    out, cur = [], None
    for line in text.splitlines():
        if line.startswith(">"):
            level = int(line.split("Level")[1].split()[0]) if "Level" in line else 0
            cur = []
            out.append((level, cur))
        elif line.strip():
            lon, lat = line.split()[:2]
            cur.append((float(lon), float(lat)))
    return [(level, s) for level, s in out if len(s) > 1]


def end_key(point):
    # Pieces meet at the same bin edge point; 180 and -180 are the same meridian.
    return (round(point[0] % 360.0, 5), round(point[1], 5))


def chain(pieces, closed):
    """Joins pieces (lists of points, in order) whose end is another's start. closed:
    every chain must come back to its first piece (shorelines), else the chains are
    lines that stop where no piece goes on (borders). Returns the joined lists."""
    whole, starts = [], {}
    for i, p in enumerate(pieces):
        if closed and p[0] == p[-1]:
            whole.append(p)
        else:
            starts.setdefault(end_key(p[0]), []).append(i)
    ends = {end_key(pieces[i][-1]) for ids in starts.values() for i in ids}
    used = set()
    order = sorted(i for ids in starts.values() for i in ids)
    # A border line starts where no other piece ends (loops are started anywhere, after).
    heads = [i for i in order if end_key(pieces[i][0]) not in ends] if not closed else []
    for i in heads + order:
        if i in used:
            continue
        line, j = [], i
        while j is not None and j not in used:
            used.add(j)
            line.extend(pieces[j] if not line else pieces[j][1:])
            nxt = [k for k in starts.get(end_key(pieces[j][-1]), []) if k not in used]
            j = nxt[0] if nxt else None
        whole.append(line)
    return whole


def unwrap(points):
    """Longitudes made continuous across the antimeridian: [[lon, lat]] as an array."""
    a = np.array(points, dtype=float)
    jumps = np.diff(a[:, 0])
    a[1:, 0] -= 360.0 * np.cumsum(np.round(jumps / 360.0))
    return a


def shorelines(zoom, workdir):
    """{level: [ring arrays of lon, lat]} of GSHHG at a zoom's resolution: 1 land, 2 lake,
    3 island in a lake. A ring that goes round the world (Antarctica) is closed along the
    south pole."""
    text = gmt(["coast", "-Rd", "-D" + resolution(zoom), "-W", "-M", "-A%r" % min_area(zoom)],
               workdir).decode()
    by_level = {}
    for level, piece in segments(text):
        by_level.setdefault(level, []).append(piece)
    rings = {}
    for level in sorted(by_level):
        for ring in chain(by_level[level], True):
            a = unwrap(ring)
            drift = a[-1, 0] - a[0, 0]
            if abs(drift) > 180.0:
                # Started on the antimeridian (GMT's bins meet there), so that its copies
                # one world apart meet at the world's edge, never inside a tile.
                k = next((i for i, p in enumerate(ring) if abs(abs(p[0]) - 180.0) < 1e-9), 0)
                a = unwrap(ring[k:] + ring[1:k + 1])
                a[:, 0] += (180.0 if a[-1, 0] < a[0, 0] else -180.0) - a[0, 0]
                a = np.vstack([a, [[a[-1, 0], -90.0], [a[0, 0], -90.0]], a[:1]])
            elif abs(drift) > 1e-6 or abs(a[-1, 1] - a[0, 1]) > 1e-6:
                a = np.vstack([a, a[:1]])
            rings.setdefault(level, []).append(a)
    return rings


def borders(zoom, workdir):
    """National borders as line arrays of lon, lat."""
    text = gmt(["coast", "-Rd", "-D" + resolution(zoom), "-N1", "-M"], workdir).decode()
    return [unwrap(line) for line in chain([s for _, s in segments(text)], False)]


# ---- Web Mercator and simplification ------------------------------------------------------
def project(a, zoom):
    """lon, lat array to world units at a zoom (EXTENT per tile, 0 at the top left)."""
    world = EXTENT << zoom
    lat = np.radians(np.clip(a[:, 1], -MAX_LAT, MAX_LAT))
    x = (a[:, 0] + 180.0) / 360.0 * world
    y = (1.0 - np.log(np.tan(np.pi / 4.0 + lat / 2.0)) / np.pi) / 2.0 * world
    return np.column_stack([x, y])


def simplify(a, tolerance):
    """Douglas-Peucker on an array of points, first and last kept."""
    n = len(a)
    if n < 3:
        return a
    keep = np.zeros(n, dtype=bool)
    keep[0] = keep[-1] = True
    stack = [(0, n - 1)]
    while stack:
        i, j = stack.pop()
        if j <= i + 1:
            continue
        seg = a[j] - a[i]
        rel = a[i + 1:j] - a[i]
        length = math.hypot(seg[0], seg[1])
        if length == 0.0:
            d = np.hypot(rel[:, 0], rel[:, 1])
        else:
            d = np.abs(rel[:, 0] * seg[1] - rel[:, 1] * seg[0]) / length
        k = int(np.argmax(d))
        if d[k] > tolerance:
            m = i + 1 + k
            keep[m] = True
            stack.append((i, m))
            stack.append((m, j))
    return a[keep]


def simplify_ring(a, tolerance):
    """A closed ring simplified in two halves, cut at the point farthest from its first."""
    d = np.hypot(a[:, 0] - a[0, 0], a[:, 1] - a[0, 1])
    m = int(np.argmax(d))
    if m == 0:
        return a[:1]
    return np.vstack([simplify(a[:m + 1], tolerance)[:-1], simplify(a[m:], tolerance)])


# ---- Clipping ---------------------------------------------------------------------------
def clip_ring(ring, axis, lo, hi):
    """Sutherland-Hodgman of a closed ring (array, last point = first) against lo <= v <=
    hi on one axis; the ring's parts along the edge stay (they cancel in the fill)."""
    for bound, inside in ((lo, lambda v: v >= lo), (hi, lambda v: v <= hi)):
        if len(ring) < 3:
            return ring[:0]
        v = ring[:, axis]
        ins = inside(v)
        if ins.all():
            continue
        if not ins.any():
            return ring[:0]
        out = []
        for k in range(len(ring) - 1):
            p, q = ring[k], ring[k + 1]
            if ins[k]:
                out.append(p)
            if ins[k] != ins[k + 1]:
                t = (bound - p[axis]) / (q[axis] - p[axis])
                out.append(p + (q - p) * t)
        out.append(out[0])
        ring = np.array(out)
    return ring


def clip_line(line, axis, lo, hi):
    """The parts of a line (array) within lo <= v <= hi on one axis: [arrays]."""
    v = line[:, axis]
    ins = (v >= lo) & (v <= hi)
    if ins.all():
        return [line]
    parts, cur = [], []
    for k in range(len(line)):
        p = line[k]
        if k > 0:
            q = line[k - 1]
            # Where the step from q to p crosses either bound, in the order met.
            ts = []
            for bound in (lo, hi):
                if (q[axis] - bound) * (p[axis] - bound) < 0:
                    ts.append((bound - q[axis]) / (p[axis] - q[axis]))
            for t in sorted(ts):
                cross = q + (p - q) * t
                if cur:
                    cur.append(cross)
                    parts.append(np.array(cur))
                    cur = []
                else:
                    cur = [cross]
        if ins[k]:
            cur.append(p)
        elif cur:
            parts.append(np.array(cur))
            cur = []
    if cur:
        parts.append(np.array(cur))
    return [p for p in parts if len(p) > 1]


# ---- Tile geometry in tile units ----------------------------------------------------------
def to_tile(a, x0, y0):
    """World units to whole tile units of the tile whose top left is (x0, y0), with
    repeated points dropped."""
    q = np.rint(a - (x0, y0)).astype(np.int64)
    if len(q) > 1:
        q = q[np.concatenate([[True], np.any(q[1:] != q[:-1], axis=1)])]
    return q


def ring_area(q):
    """Twice the signed area (surveyor's formula, y down: clockwise on screen > 0)."""
    x, y = q[:, 0], q[:, 1]
    return int(np.dot(x[:-1], y[1:]) - np.dot(x[1:], y[:-1]))


def tile_ring(a, x0, y0, outer):
    """A clipped ring in tile units, wound as MVT wants (outer rings clockwise on screen,
    holes counter-clockwise), or None when nothing of it is left."""
    q = to_tile(a, x0, y0)
    if len(q) and (q[0] != q[-1]).any():
        q = np.vstack([q, q[:1]])
    if len(q) < 4:
        return None
    area = ring_area(q)
    if area == 0:
        return None
    if (area > 0) != outer:
        q = q[::-1]
    return q


# ---- Mapbox Vector Tile encoding --------------------------------------------------------
def zigzag(n):
    return (n << 1) ^ (n >> 63)


def field(number, wire, payload):
    """One protobuf field: wire 0 takes an int, wire 2 bytes."""
    if wire == 0:
        return varint(number << 3) + varint(payload)
    return varint(number << 3 | 2) + varint(len(payload)) + payload


def command(cid, count):
    return (cid & 7) | (count << 3)


def geometry(parts, polygon):
    """Command integers of point lists (each an array of tile units): MoveTo, LineTo, and
    for polygons ClosePath (the closing point is left out)."""
    out, cx, cy = [], 0, 0
    for q in parts:
        pts = q[:-1] if polygon else q
        for k, (x, y) in enumerate(pts.tolist()):
            if k == 0:
                out.append(command(1, 1))
            elif k == 1:
                out.append(command(2, len(pts) - 1))
            out += [zigzag(x - cx), zigzag(y - cy)]
            cx, cy = x, y
        if polygon:
            out.append(command(7, 1))
    return out


def points_geometry(points):
    out, cx, cy = [command(1, len(points))], 0, 0
    for x, y in points:
        out += [zigzag(x - cx), zigzag(y - cy)]
        cx, cy = x, y
    return out


def value(v):
    """A Value message: strings, ints (non-negative as uint)."""
    if isinstance(v, str):
        return field(1, 2, v.encode("utf-8"))
    return field(5, 0, v)


def layer(name, features):
    """features: [(type, tags dict, command ints)] -> one Layer message."""
    keys, values, body = [], [], b""
    for gtype, tags, geom in features:
        ids = []
        for k in sorted(tags):
            if k not in keys:
                keys.append(k)
            v = (type(tags[k]).__name__, tags[k])
            if v not in values:
                values.append(v)
            ids += [keys.index(k), values.index(v)]
        feat = (field(2, 2, b"".join(varint(i) for i in ids)) + field(3, 0, gtype) +
                field(4, 2, b"".join(varint(c) for c in geom)))
        body += field(2, 2, feat)
    out = field(15, 0, 2) + field(1, 2, name.encode("utf-8")) + body
    out += b"".join(field(3, 2, k.encode("utf-8")) for k in keys)
    out += b"".join(field(4, 2, value(v)) for _, v in values)
    return out + field(5, 0, EXTENT)


POINT, LINESTRING, POLYGON = 1, 2, 3


# ---- One zoom ---------------------------------------------------------------------------
class Shape:
    """A ring or line at one zoom in world units, with its box, and its copies one world
    to the west and east where it crosses the antimeridian."""

    def __init__(self, a, world):
        self.copies = []
        lo, hi = a[:, 0].min(), a[:, 0].max()
        for shift in (-world, 0, world):
            if hi + shift >= -BUFFER and lo + shift <= world + BUFFER:
                self.copies.append(a + (shift, 0))
        self.y0, self.y1 = a[:, 1].min(), a[:, 1].max()


def lake_islands(lakes, islands):
    """{lake index: [island rings]}: each island (level 3) under the lake it lies in."""
    out = {}
    for isle in islands:
        px, py = isle[0]
        for i, lake in enumerate(lakes):
            if not (lake[:, 0].min() <= px <= lake[:, 0].max() and
                    lake[:, 1].min() <= py <= lake[:, 1].max()):
                continue
            x, y = lake[:, 0], lake[:, 1]
            cross = ((y[:-1] > py) != (y[1:] > py)) & (
                px < x[:-1] + (py - y[:-1]) * (x[1:] - x[:-1]) / np.where(y[1:] == y[:-1], 1, y[1:] - y[:-1]))
            if int(cross.sum()) % 2:
                out.setdefault(i, []).append(isle)
                break
    return out


def make_zoom(zoom, places, workdir):
    """{(column, tms_row): gzip MVT bytes} for every tile of a zoom."""
    world = EXTENT << zoom
    tol = TOLERANCE * EXTENT / TILE
    rings = shorelines(zoom, workdir)
    lakes_ll = rings.get(2, [])
    islands = lake_islands(lakes_ll, rings.get(3, []))

    def shapes(arrays, closed):
        out = []
        for a in arrays:
            w = project(a, zoom)
            w = simplify_ring(w, tol) if closed else simplify(w, tol)
            if len(w) >= (4 if closed else 2):
                out.append(Shape(w, world))
        return out

    land = shapes(rings.get(1, []), True)
    lakes = []
    for i, a in enumerate(lakes_ll):
        s = shapes([a], True)
        if s:
            lakes.append((s[0], shapes(islands.get(i, []), True)))
    lines = shapes(borders(zoom, workdir), False)
    n = 1 << zoom
    tiles = {}
    for row in range(n):
        y0 = row * EXTENT
        lo, hi = y0 - BUFFER, y0 + EXTENT + BUFFER

        def band(shape_list, closed):
            out = []
            for s in shape_list:
                if s.y1 < lo or s.y0 > hi:
                    continue
                for c in s.copies:
                    if closed:
                        r = clip_ring(c, 1, lo, hi)
                        if len(r):
                            out.append(r)
                    else:
                        out += clip_line(c, 1, lo, hi)
            return out

        land_b = band(land, True)
        lakes_b = [(band([s], True), band(holes, True)) for s, holes in lakes
                   if not (s.y1 < lo or s.y0 > hi)]
        lines_b = band(lines, False)
        for col in range(n):
            x0 = col * EXTENT
            l, r = x0 - BUFFER, x0 + EXTENT + BUFFER
            tiles[(col, n - 1 - row)] = gzip.compress(
                encode_tile(zoom, col, row, x0, y0, (l, r), land_b, lakes_b, lines_b, places),
                compresslevel=9, mtime=0)
    return tiles


def clipped_rings(arrays, span, x0, y0, outer):
    out = []
    for a in arrays:
        if a[:, 0].max() < span[0] or a[:, 0].min() > span[1]:
            continue
        q = tile_ring(clip_ring(a, 0, span[0], span[1]), x0, y0, outer)
        if q is not None:
            out.append(q)
    return out


def encode_tile(zoom, col, row, x0, y0, span, land, lakes, lines, places):
    """One tile's MVT bytes (before compression)."""
    water = []
    square = np.array([[-BUFFER, -BUFFER], [EXTENT + BUFFER, -BUFFER], [EXTENT + BUFFER, EXTENT + BUFFER],
                       [-BUFFER, EXTENT + BUFFER], [-BUFFER, -BUFFER]], dtype=np.int64)
    holes = clipped_rings(land, span, x0, y0, False)
    # The ocean is the tile less its land; a tile all land has none.
    left = ring_area(square) + sum(ring_area(h) for h in holes)
    if left > 0:
        water.append((POLYGON, {"class": "ocean"}, geometry([square] + holes, True)))
    parts = []
    for outer, isles in lakes:
        outs = clipped_rings(outer, span, x0, y0, True)
        if outs:
            parts += outs + clipped_rings(isles, span, x0, y0, False)
    if parts:
        water.append((POLYGON, {"class": "lake"}, geometry(parts, True)))
    pieces = []
    for a in lines:
        if a[:, 0].max() < span[0] or a[:, 0].min() > span[1]:
            continue
        for p in clip_line(a, 0, span[0], span[1]):
            q = to_tile(p, x0, y0)
            if len(q) > 1:
                pieces.append(q)
    layers = []
    if water:
        layers.append(layer("water", water))
    if pieces:
        layers.append(layer("boundary", [(LINESTRING, {"admin_level": 2, "maritime": 0, "disputed": 0},
                                          geometry(pieces, False))]))
    named = places.get((zoom, col, row), [])
    for name in ("place", "water_name"):
        feats = [(POINT, {k: v for k, v in tags.items() if k != "layer"}, points_geometry([xy]))
                 for xy, tags in named if tags.get("layer", "place") == name]
        if feats:
            layers.append(layer(name, feats))
    return b"".join(field(3, 2, body) for body in layers)


# ---- Places ------------------------------------------------------------------------------
# The names of the open water: (name, class, rank, longitude, latitude), each once, at a
# point of open water well away from coasts.
WATER_NAMES = [
    ("Pacific Ocean", "ocean", 1, -140.0, 5.0),
    ("Atlantic Ocean", "ocean", 1, -38.0, 28.0),
    ("Indian Ocean", "ocean", 1, 78.0, -22.0),
    ("Southern Ocean", "ocean", 1, 20.0, -58.0),
    ("Arctic Ocean", "ocean", 1, -10.0, 82.0),
    ("Mediterranean Sea", "sea", 3, 18.0, 34.5),
    ("Caribbean Sea", "sea", 3, -75.0, 15.0),
    ("Gulf of Mexico", "sea", 3, -90.0, 25.0),
    ("Arabian Sea", "sea", 3, 64.0, 14.0),
    ("Bay of Bengal", "sea", 3, 88.5, 14.0),
    ("South China Sea", "sea", 3, 114.0, 13.0),
    ("Philippine Sea", "sea", 3, 132.0, 20.0),
    ("Sea of Japan", "sea", 3, 135.0, 40.0),
    ("Sea of Okhotsk", "sea", 3, 149.0, 54.0),
    ("Bering Sea", "sea", 3, -178.0, 58.0),
    ("Gulf of Alaska", "sea", 3, -145.0, 56.0),
    ("Coral Sea", "sea", 3, 155.0, -16.0),
    ("Tasman Sea", "sea", 3, 161.0, -38.0),
    ("Hudson Bay", "sea", 3, -85.0, 60.0),
    ("Labrador Sea", "sea", 3, -54.0, 58.0),
    ("Norwegian Sea", "sea", 3, 2.0, 68.0),
    ("Barents Sea", "sea", 3, 40.0, 73.0),
    ("North Sea", "sea", 4, 3.0, 56.0),
    ("Baltic Sea", "sea", 4, 19.5, 57.0),
    ("Black Sea", "sea", 4, 34.0, 43.2),
    ("Red Sea", "sea", 4, 38.0, 21.0),
    ("Persian Gulf", "sea", 4, 51.5, 27.0),
    ("Gulf of Guinea", "sea", 4, 3.0, 1.5),
    ("Caspian Sea", "lake", 4, 51.0, 42.0),
    ("Lake Victoria", "lake", 5, 33.0, -1.0),
    ("Lake Superior", "lake", 5, -87.5, 47.7),
    ("Lake Baikal", "lake", 5, 108.0, 53.5),
]


def city_rank(people):
    """1 for the largest cities: one step for each halving below 16 million, at most 10."""
    return max(1, min(10, 1 + int(math.floor(math.log2(16e6 / max(people, 1))))))


def country_rank(i, people):
    """1-6: the better of the rank by the place in the list of countries by area
    (largest first) and the rank by people, so a small populous country (Lebanon,
    Singapore) is not lost among larger empty ones."""
    by_area = next((r for r, last in enumerate((6, 20, 45, 85, 130), 1) if i < last), 6)
    by_people = next((r for r, least in enumerate((100e6, 30e6, 10e6, 3e6, 1e6), 1) if people >= least), 6)
    return min(by_area, by_people)


def places_by_tile(country_list, city_list):
    """{(zoom, column, row): [((x, y) tile units, tags)]} in the order the tiles list them:
    countries by area, then cities by population, then the names of the water (their
    tags say "layer": "water_name")."""
    out = {}
    for zoom in ZOOMS:
        world = EXTENT << zoom
        rows = []
        for i, (name, lon, lat, people) in enumerate(country_list):
            rows.append((lon, lat, {"class": "country", "name": name, "rank": country_rank(i, people)}))
        if zoom >= CITY_ZOOM:
            for name, lon, lat, capital, people in city_list:
                tags = {"class": "city", "name": name, "rank": city_rank(people)}
                if capital:
                    tags["capital"] = 2
                rows.append((lon, lat, tags))
        for name, cls, rank, lon, lat in WATER_NAMES:
            rows.append((lon, lat, {"class": cls, "name": name, "rank": rank, "layer": "water_name"}))
        for lon, lat, tags in rows:
            x, y = (int(v) for v in np.rint(project(np.array([[lon, lat]]), zoom)[0]))
            x %= world
            y = min(max(y, 0), world - 1)
            col, row = x // EXTENT, y // EXTENT
            out.setdefault((zoom, col, row), []).append(((x - col * EXTENT, y - row * EXTENT), tags))
    return out


# ---- MBTiles -------------------------------------------------------------------------
LAYERS = [
    ("water", {"class": "String"}),
    ("boundary", {"admin_level": "Number", "maritime": "Number", "disputed": "Number"}),
    ("place", {"class": "String", "name": "String", "rank": "Number", "capital": "Number"}),
    ("water_name", {"class": "String", "name": "String", "rank": "Number"}),
]


def metadata():
    layers = [{"id": name, "fields": fields, "minzoom": min(ZOOMS), "maxzoom": max(ZOOMS)}
              for name, fields in LAYERS]
    return [
        ("name", NAME),
        ("format", "pbf"),
        ("type", "baselayer"),
        ("version", "2"),
        ("description", "Coastlines, lakes, national borders, country and city names of the world"),
        ("attribution", attribution()),
        ("bounds", "-180.0,-85.0511,180.0,85.0511"),
        ("center", "0.0,0.0,1"),
        ("minzoom", str(min(ZOOMS))),
        ("maxzoom", str(max(ZOOMS))),
        ("json", json.dumps({"vector_layers": layers}, sort_keys=True, separators=(",", ":"))),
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
        "from Debian's gmt-gshhg-low package, read with GMT (Debian's gmt package) and\n"
        "written as vector tiles.\n"
        "https://www.soest.hawaii.edu/pwessel/gshhg/\n"
        "\n"
        "Wessel, P., and W. H. F. Smith, A Global Self-consistent, Hierarchical,\n"
        "High-resolution Shoreline Database, J. Geophys. Res., 101, 8741-8743, 1996.\n"
        "\n"
        "GSHHG " + copyright_lines[0] + "\n"
        "GSHHG is distributed under the GNU Lesser General Public License, version 3\n"
        "or later; the tiles are distributed under the same licence. Its text\n"
        "follows, then the GNU General Public License, version 3, that it extends.\n"
        "\n"
        "The country names, and the outlines their places are found from, are DCW-GMT\n"
        "(the Digital Chart of the World for GMT), as Debian's gmt-common package ships\n"
        "it: Copyright 1991-2022 the GMT Team, under the same licence (LGPL-3 or later).\n"
        "\n"
        "The names and places of the capitals and of the cities of a million people are\n"
        "GeoNames' (https://www.geonames.org/), licensed under the Creative Commons\n"
        "Attribution 4.0 International licence (https://creativecommons.org/licenses/by/4.0/);\n"
        "see data/places-LICENSE.txt.\n"
        "\n")
    with open(LGPL_TEXT) as f:
        lgpl = f.read()
    with open(GPL_TEXT) as f:
        gpl = f.read()
    rule = "\n" + "=" * 78 + "\n\n"
    with open(path, "w") as f:
        f.write(head + rule + lgpl.rstrip() + "\n" + rule + gpl.rstrip() + "\n")


# ---- Main -----------------------------------------------------------------------------
def make_tiles(workdir, zooms=ZOOMS):
    """{(zoom, column, tms_row): gzip MVT bytes} of the given zooms."""
    places = places_by_tile(worldlabels.countries(gmt, workdir), worldlabels.cities())
    tiles = {}
    with concurrent.futures.ProcessPoolExecutor(WORKERS) as pool:
        jobs = [(z, pool.submit(make_zoom, z, places, workdir)) for z in zooms]
        for zoom, job in jobs:
            for (col, row), body in job.result().items():
                tiles[(zoom, col, row)] = body
    return tiles


def make_world(root):
    data = os.path.join(root, "data")
    os.makedirs(data, exist_ok=True)
    workdir = tempfile.mkdtemp(prefix="mkworld-")
    try:
        write_mbtiles(os.path.join(data, "world.mbtiles"), make_tiles(workdir))
    finally:
        shutil.rmtree(workdir, ignore_errors=True)
    write_licence(os.path.join(data, "world-LICENSE.txt"))


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(
        os.path.dirname(os.path.abspath(__file__)))
    make_world(root)


if __name__ == "__main__":
    main()
