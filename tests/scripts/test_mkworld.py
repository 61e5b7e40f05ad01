#!/usr/bin/python3
"""The world overview's vector tiles (scripts/mkworld.py with scripts/worldlabels.py), made
here for zooms 0-3 and read back by a decoder of this test's own: the same inputs give
the same bytes; every tile is there and is a valid gzip MVT of the OpenMapTiles layers,
rings wound as MVT wants; known places fall in the sea, on land or in a lake; the borders
and the names are where they belong, larger cities first and no district as a city."""
import gzip
import os
import shutil
import sys
import tempfile
import unittest

import numpy as np

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "scripts"))
import mkworld       # noqa: E402

ZOOMS = range(0, 4)


# ---- A small MVT reader --------------------------------------------------------------
def varint(b, i):
    v = s = 0
    while True:
        c = b[i]
        i += 1
        v |= (c & 0x7F) << s
        s += 7
        if c < 0x80:
            return v, i


def fields(b):
    i = 0
    while i < len(b):
        key, i = varint(b, i)
        number, wire = key >> 3, key & 7
        if wire == 0:
            v, i = varint(b, i)
        elif wire == 2:
            n, i = varint(b, i)
            v, i = b[i:i + n], i + n
        else:
            raise ValueError("wire type %d" % wire)
        yield number, v


def packed(b):
    out, i = [], 0
    while i < len(b):
        v, i = varint(b, i)
        out.append(v)
    return out


def unzigzag(n):
    return (n >> 1) ^ -(n & 1)


def decode(body):
    """{layer: (extent, [(type, tags, parts)])}; parts: lists of (x, y), rings closed."""
    layers = {}
    for number, lay in fields(gzip.decompress(body)):
        assert number == 3
        name, keys, values, feats, extent, version = None, [], [], [], 4096, None
        for f, v in fields(lay):
            if f == 1:
                name = v.decode()
            elif f == 2:
                feats.append(v)
            elif f == 3:
                keys.append(v.decode())
            elif f == 4:
                (kind, val), = list(fields(v))
                values.append(val.decode() if kind == 1 else val)
            elif f == 5:
                extent = v
            elif f == 15:
                version = v
        assert version == 2, name
        out = []
        for fb in feats:
            tags, gtype, geom = [], 0, []
            for f, v in fields(fb):
                if f == 2:
                    tags = packed(v)
                elif f == 3:
                    gtype = v
                elif f == 4:
                    geom = packed(v)
            parts, x, y, i = [], 0, 0, 0
            while i < len(geom):
                cid, count = geom[i] & 7, geom[i] >> 3
                i += 1
                if cid == 7:
                    parts[-1].append(parts[-1][0])
                    continue
                assert cid in (1, 2), cid
                for _ in range(count):
                    x += unzigzag(geom[i])
                    y += unzigzag(geom[i + 1])
                    i += 2
                    if cid == 1:
                        parts.append([(x, y)])
                    else:
                        parts[-1].append((x, y))
            out.append((gtype, {keys[tags[k]]: values[tags[k + 1]] for k in range(0, len(tags), 2)},
                        parts))
        layers[name] = (extent, out)
    return layers


def area2(ring):
    return sum(x0 * y1 - x1 * y0 for (x0, y0), (x1, y1) in zip(ring, ring[1:]))


def inside(parts, px, py):
    """Even-odd point in a polygon's rings."""
    odd = False
    for ring in parts:
        for (x0, y0), (x1, y1) in zip(ring, ring[1:]):
            if (y0 > py) != (y1 > py) and px < x0 + (py - y0) * (x1 - x0) / (y1 - y0):
                odd = not odd
    return odd


def tile_at(lon, lat, zoom):
    """(column, row from the north, x, y in tile units) of a place."""
    x, y = mkworld.project(np.array([[lon, lat]]), zoom)[0]
    col, row = int(x // mkworld.EXTENT), int(y // mkworld.EXTENT)
    return col, row, x - col * mkworld.EXTENT, y - row * mkworld.EXTENT


class World(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="mkworld-test-")
        cls.tiles = mkworld.make_tiles(cls.work, ZOOMS)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def layers(self, zoom, col, row):
        return decode(self.tiles[(zoom, col, (1 << zoom) - 1 - row)])

    def water_at(self, lon, lat, zoom):
        """The water class at a place, or None for land."""
        col, row, x, y = tile_at(lon, lat, zoom)
        found = None
        for gtype, tags, parts in self.layers(zoom, col, row).get("water", (0, []))[1]:
            if inside(parts, x, y):
                found = tags["class"]
        return found

    def test_same_inputs_same_bytes(self):
        again = tempfile.mkdtemp(prefix="mkworld-test-")
        try:
            self.assertEqual(mkworld.make_tiles(again, [0, 2]),
                             {k: v for k, v in self.tiles.items() if k[0] in (0, 2)})
        finally:
            shutil.rmtree(again, ignore_errors=True)

    def test_every_tile_valid_and_wound(self):
        ext, buf = mkworld.EXTENT, mkworld.BUFFER
        for zoom in ZOOMS:
            n = 1 << zoom
            self.assertEqual({(c, r) for z, c, r in self.tiles if z == zoom},
                             {(c, r) for c in range(n) for r in range(n)})
        for key, body in self.tiles.items():
            layers = decode(body)
            self.assertLessEqual(set(layers), {"water", "boundary", "place", "water_name"}, key)
            for name, (extent, feats) in layers.items():
                self.assertEqual(extent, ext)
                for gtype, tags, parts in feats:
                    for part in parts:
                        for x, y in part:
                            self.assertTrue(-buf <= x <= ext + buf and -buf <= y <= ext + buf, key)
                    if name == "water":
                        self.assertEqual(gtype, 3)
                        self.assertIn(tags["class"], ("ocean", "lake"))
                        # The first ring outer (clockwise on screen), no ring flat.
                        self.assertGreater(area2(parts[0]), 0, key)
                        self.assertTrue(all(area2(p) != 0 for p in parts), key)
                    elif name == "boundary":
                        self.assertEqual((gtype, tags["admin_level"], tags["maritime"]), (2, 2, 0))

    def test_sea_land_and_lakes(self):
        # (lon, lat, zoom, class or None for land): open sea, both sides of the
        # antimeridian, inland, Antarctica closed along the pole, lakes and an island.
        cases = [
            (-30.0, 30.0, 0, "ocean"), (-150.0, 0.0, 1, "ocean"), (179.5, -30.0, 2, "ocean"),
            (-179.5, 10.0, 3, "ocean"), (150.0, -80.0, 1, None), (-60.0, -82.0, 2, None),
            (20.0, 20.0, 0, None), (100.0, 60.0, 2, None), (-100.0, 40.0, 3, None),
            (176.0, 68.0, 2, None), (51.0, 42.0, 2, "lake"), (32.8, -1.0, 3, "lake"),
            (-87.0, 43.0, 3, "lake"), (-82.3, 45.8, 3, None),
        ]
        for lon, lat, zoom, want in cases:
            with self.subTest(lon=lon, lat=lat, zoom=zoom):
                self.assertEqual(self.water_at(lon, lat, zoom), want)

    def test_borders_on_land(self):
        # A border crosses the tile of France and Germany at zoom 3; none in mid-Pacific.
        col, row, _, _ = tile_at(7.5, 49.0, 3)
        lines = self.layers(3, col, row)["boundary"][1]
        self.assertTrue(any(len(p) > 1 for _, _, parts in lines for p in parts))
        col, row, _, _ = tile_at(-140.0, -20.0, 3)
        self.assertNotIn("boundary", self.layers(3, col, row))

    def places(self, zoom, layer="place"):
        out = {}
        for (z, c, r), body in self.tiles.items():
            if z == zoom:
                for gtype, tags, parts in decode(body).get(layer, (0, []))[1]:
                    self.assertEqual((gtype, len(parts), len(parts[0])), (1, 1, 1))
                    out.setdefault(tags["name"], []).append(tags)
        return out

    def test_names(self):
        first = self.places(1)
        for country in ("Algeria", "Egypt", "Nigeria", "Brazil", "Lebanon", "Singapore"):
            self.assertEqual([t["class"] for t in first[country]], ["country"], country)
        self.assertLess(first["Russia"][0]["rank"], first["France"][0]["rank"])
        # Names as maps show them, not the list's formal ones.
        self.assertIn("North Korea", first)
        self.assertNotIn("Democratic People's Republic of Korea", first)
        self.assertFalse(any(t["class"] == "city" for ts in first.values() for t in ts))
        cities = self.places(mkworld.CITY_ZOOM)
        # Larger places win: Lagos ranks before the capital Porto-Novo.
        self.assertLess(cities["Lagos"][0]["rank"], cities["Porto-Novo"][0]["rank"])
        self.assertEqual(cities["Porto-Novo"][0]["capital"], 2)
        self.assertNotIn("capital", cities["Lagos"][0])
        self.assertIn("Mosul", cities)
        self.assertNotIn("Al Mawşil al Jadīdah", cities)
        self.assertEqual([len(cities[n]) for n in ("Lagos", "Mosul", "Cairo")], [1, 1, 1])
        water = self.places(0, "water_name")
        self.assertEqual([t["class"] for t in water["Atlantic Ocean"]], ["ocean"])
        self.assertEqual([t["class"] for t in water["Caspian Sea"]], ["lake"])


class Pieces(unittest.TestCase):
    """The geometry helpers on small shapes."""

    def test_chain_joins_bin_pieces(self):
        # A ring cut into three pieces, given out of order, one crossing 180 = -180.
        a = [(170.0, 0.0), (180.0, 0.0)]
        b = [(-180.0, 0.0), (-170.0, 0.0), (-170.0, 5.0)]
        c = [(-170.0, 5.0), (170.0, 5.0), (170.0, 0.0)]
        rings = mkworld.chain([c, a, b], True)
        self.assertEqual(len(rings), 1)
        self.assertEqual(len(rings[0]), 6)
        self.assertEqual(rings[0][0], rings[0][-1])
        lons = mkworld.unwrap(rings[0])[:, 0]
        self.assertLess(np.ptp(lons), 30.0)
        # Open borders: a line in two pieces and a lone one stay two lines.
        lines = mkworld.chain([[(1.0, 1.0), (2.0, 2.0)], [(5.0, 5.0), (6.0, 6.0)],
                               [(0.0, 0.0), (1.0, 1.0)]], False)
        self.assertEqual(sorted(len(l) for l in lines), [2, 3])

    def test_clip_line(self):
        line = np.array([[0.0, -10.0], [0.0, 10.0], [5.0, 30.0], [10.0, 10.0], [10.0, 5.0]])
        cases = [
            ((0.0, 20.0), [[(0, 0), (0, 10), (2.5, 20)], [(7.5, 20), (10, 10), (10, 5)]]),
            ((-20.0, 40.0), [[tuple(p) for p in line.tolist()]]),
            ((40.0, 50.0), []),
        ]
        for (lo, hi), want in cases:
            got = [[tuple(p) for p in part.tolist()] for part in mkworld.clip_line(line, 1, lo, hi)]
            self.assertEqual(got, [[tuple(float(v) for v in p) for p in part] for part in want])

    def test_clip_ring_area(self):
        # A square half across a bound keeps half its area; one outside keeps nothing.
        square = np.array([[0.0, 0.0], [10.0, 0.0], [10.0, 10.0], [0.0, 10.0], [0.0, 0.0]])
        half = mkworld.clip_ring(square, 0, 5.0, 100.0)
        self.assertEqual(abs(area2(half.tolist())), 100.0)
        self.assertEqual(len(mkworld.clip_ring(square, 1, 20.0, 30.0)), 0)


if __name__ == "__main__":
    unittest.main()
