#!/usr/bin/python3
"""The project's MBTiles-to-PMTiles converter (scripts/mkpmtiles.py): the committed raster
archives in tests/data/pmtiles/ are exactly what it makes, and npm's own PMTiles reader
(the version pinned in tests/scripts/pmtiles/) reads back every tile of the MBTiles file
in its place, with and without leaf directories, for files whose rows count from the
south and from the north."""
import hashlib
import json
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
SCRIPT = os.path.join(ROOT, "scripts", "mkpmtiles.py")
DATA = os.path.join(ROOT, "tests", "data")
READER = os.path.join(ROOT, "tests", "scripts", "pmtiles")
PLAIN = os.path.join(DATA, "mbtiles", "mbt_plain_2.mbtiles")
FIXTURES = [("plain_2.pmtiles", []), ("plain_2_leaves.pmtiles", ["--leaf", "20"])]


def convert(src, out, options=()):
    subprocess.run([sys.executable, SCRIPT, src, out, *options], check=True)


def tiles(path):
    """(z, x, y from the north) -> bytes of an MBTiles file, by its scheme."""
    db = sqlite3.connect("file:%s?mode=ro" % path, uri=True)
    meta = dict(db.execute("SELECT name, value FROM metadata").fetchall())
    xyz = meta.get("scheme") == "xyz"
    out = {}
    for z, x, row, data in db.execute("SELECT zoom_level, tile_column, tile_row, tile_data FROM tiles"):
        out[(z, x, row if xyz else (1 << z) - 1 - row)] = bytes(data)
    return out


class Fixtures(unittest.TestCase):
    def test_the_committed_archives_are_the_converters_output(self):
        with tempfile.TemporaryDirectory() as tmp:
            for name, options in FIXTURES:
                with self.subTest(name):
                    out = os.path.join(tmp, name)
                    convert(PLAIN, out, options)
                    with open(out, "rb") as a, open(os.path.join(DATA, "pmtiles", name), "rb") as b:
                        self.assertEqual(a.read(), b.read())


@unittest.skipUnless(shutil.which("node") and shutil.which("npm"), "node and npm are needed")
class ReadBack(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp()
        cls.reader = os.path.join(cls.tmp, "reader")
        os.mkdir(cls.reader)
        for f in ("package.json", "package-lock.json", "readback.mjs"):
            shutil.copy(os.path.join(READER, f), cls.reader)
        subprocess.run(["npm", "ci", "--no-audit", "--no-fund", "--silent"], cwd=cls.reader, check=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp)

    def readback(self, archive, keys):
        args = ["node", os.path.join(self.reader, "readback.mjs"), archive] + ["%d/%d/%d" % k for k in keys]
        return json.loads(subprocess.run(args, check=True, capture_output=True, text=True).stdout)

    def check(self, archive, want, maxzoom, absent=()):
        absent = [(maxzoom + 1, 0, 0), *absent]
        got = self.readback(archive, list(want) + absent)
        h = got["header"]
        self.assertEqual((h["specVersion"], h["minZoom"], h["maxZoom"]), (3, 0, maxzoom))
        self.assertEqual(h["numAddressedTiles"], len(want))
        for (z, x, y), data in want.items():
            self.assertEqual(got["sums"]["%d/%d/%d" % (z, x, y)], hashlib.sha1(data).hexdigest(), (z, x, y))
        for k in absent:
            self.assertIsNone(got["sums"]["%d/%d/%d" % k])
        return got

    def test_the_committed_archives_hold_every_tile_in_its_place(self):
        want = tiles(PLAIN)
        for name, _ in FIXTURES:
            with self.subTest(name):
                got = self.check(os.path.join(DATA, "pmtiles", name), want, 4)
                self.assertEqual(got["header"]["tileType"], 2)  # PNG
                self.assertEqual(got["metadata"]["name"], "plain_2")

    def test_rows_from_the_north_and_uncompressed_directories(self):
        # Tiles of their own bytes, some the same (a run, and a repeat further on), in a
        # file that says its rows count from the north.
        path = os.path.join(self.tmp, "xyz.mbtiles")
        db = sqlite3.connect(path)
        db.executescript("CREATE TABLE metadata (name text, value text);"
                         "INSERT INTO metadata VALUES ('scheme', 'xyz'), ('format', 'jpg');"
                         "CREATE TABLE tiles (zoom_level integer, tile_column integer, tile_row integer,"
                         " tile_data blob);")
        rows = [(0, 0, 0, b"world"), (2, 0, 0, b"same"), (2, 0, 1, b"same"), (2, 1, 1, b"same"),
                (2, 3, 0, b"north-east"), (2, 3, 3, b"world")]
        db.executemany("INSERT INTO tiles VALUES (?, ?, ?, ?)", rows)
        db.commit()
        db.close()
        for options in ([], ["--no-gzip"], ["--leaf", "2"]):
            with self.subTest(options):
                out = os.path.join(self.tmp, "xyz.pmtiles")
                convert(path, out, options)
                got = self.check(out, tiles(path), 2, [(2, 2, 2), (1, 0, 0)])
                self.assertEqual(got["header"]["tileType"], 3)  # JPEG
                self.assertEqual(got["header"]["internalCompression"], 1 if options == ["--no-gzip"] else 2)
                self.assertEqual(got["header"]["numTileContents"], 3)


if __name__ == "__main__":
    unittest.main()
