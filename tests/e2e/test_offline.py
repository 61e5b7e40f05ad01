#!/usr/bin/python3
"""Offline maps in a real window: an MBTiles file and a tile folder as views, shown
pixel for pixel with no tile server at all; a hybrid of two local views; the file's own
name in the menu, and over a web base that is slow to come."""
import io
import os
import sqlite3

from PIL import Image

import harness as h

NAME = "Offline test map"        # metadata name of the base file
OVERLAY_NAME = "Offline overlay"  # metadata name of the overlay file
NOWHERE = "http://127.0.0.1:9"    # every web template: nothing answers there


def colour(c, r, zoom, layer):
    """A colour of its own for each tile of each layer."""
    return ((37 * c + 91 * r + 53 * zoom + 17 * layer) % 200 + 40,
            (71 * c + 13 * r + 29 * zoom + 101 * layer) % 200 + 40,
            (19 * c + 59 * r + 83 * zoom + 7 * layer) % 200 + 40)


def basetile(c, r, zoom, layer):
    """An opaque tile: its colour, a white 8x8 square in its north-west corner and a
    black one in its south-east corner, so that a tile turned round shows."""
    img = Image.new("RGB", (h.TILE, h.TILE), colour(c, r, zoom, layer))
    img.paste((255, 255, 255), (0, 0, 8, 8))
    img.paste((0, 0, 0), (248, 248, 256, 256))
    return img


def overlaytile(c, r, zoom):
    """A transparent tile with one opaque 64x64 square, placed by the tile's key."""
    img = Image.new("RGBA", (h.TILE, h.TILE), (0, 0, 0, 0))
    at = 16 + 32 * ((c + 2 * r) % 4)
    img.paste(colour(c, r, zoom, 9) + (255,), (at, at, at + 64, at + 64))
    return img


def png(img):
    out = io.BytesIO()
    img.save(out, "PNG")
    return out.getvalue()


def mbtiles(path, name, tiles, layout="plain"):
    """An MBTiles file of the tiles {(zoom, column, row from the north): PNG bytes}."""
    db = sqlite3.connect(path)
    db.execute("CREATE TABLE metadata (name text, value text)")
    db.executemany("INSERT INTO metadata VALUES (?, ?)", [("name", name), ("format", "png")])
    if layout == "plain":
        db.execute("CREATE TABLE tiles (zoom_level integer, tile_column integer, "
                   "tile_row integer, tile_data blob)")
        db.execute("CREATE UNIQUE INDEX tile_index ON tiles (zoom_level, tile_column, tile_row)")
        db.executemany("INSERT INTO tiles VALUES (?, ?, ?, ?)",
                       [(z, c, (1 << z) - 1 - r, b) for (z, c, r), b in tiles.items()])
    else:  # the deduplicated layout: a view over map and images
        db.execute("CREATE TABLE map (zoom_level INTEGER, tile_column INTEGER, "
                   "tile_row INTEGER, tile_id TEXT)")
        db.execute("CREATE TABLE images (tile_data blob, tile_id text)")
        db.execute("CREATE VIEW tiles AS SELECT map.zoom_level AS zoom_level, map.tile_column "
                   "AS tile_column, map.tile_row AS tile_row, images.tile_data AS tile_data "
                   "FROM map JOIN images ON images.tile_id = map.tile_id")
        for n, ((z, c, r), b) in enumerate(tiles.items()):
            db.execute("INSERT INTO map VALUES (?, ?, ?, ?)", (z, c, (1 << z) - 1 - r, str(n)))
            db.execute("INSERT INTO images VALUES (?, ?)", (b, str(n)))
    db.commit()
    db.close()


def frame(x, y, z, layers):
    """The map as the program composes it around (x, y) at zoom z: each layer a function
    (c, r, standard zoom) -> picture, drawn in order; whole-pixel positions only."""
    wx = round(x * h.TILE) - h.SCREEN_W // 2
    wy = round(y * h.TILE) - h.SCREEN_H // 2
    img = Image.new("RGB", (h.SCREEN_W, h.SCREEN_H), (0, 0, 0))
    n = 1 << (17 - z)
    for r in range(max(0, wy // h.TILE), min(n, (wy + h.SCREEN_H - 1) // h.TILE + 1)):
        for c in range(max(0, wx // h.TILE), min(n, (wx + h.SCREEN_W - 1) // h.TILE + 1)):
            for layer in layers:
                tile = layer(c, r, 17 - z)
                img.paste(tile, (c * h.TILE - wx, r * h.TILE - wy), tile if tile.mode == "RGBA" else None)
    return img


def urls(over, base=NOWHERE):
    """urls.txt of the test templates at base with some views' words replaced."""
    lines = [base + t if t else None for t in h.TEMPLATES]
    for v, word in over.items():
        lines[v] = word
    return "".join(l + "\n" for l in lines if l is not None)


def listing(top):
    return sorted(os.path.relpath(os.path.join(d, f), top)
                  for d, _, files in os.walk(top) for f in files)


class OfflineTest(h.E2ETest):

    def wait_menu_view(self, prog, name, label):
        texts = h.menu_texts(s=4)
        texts[0] = "Current view: " + name
        prog.wait_for(lambda img: h.menu_problem(img, 0, texts), label)

    def test_offline_map_and_hybrid_of_two_local_views(self):
        run = self.rundir()
        os.makedirs(run.file("maps"))
        # View 4 (the first one shown): an MBTiles file of zoom levels 0-2. View 1: a
        # folder of tiles named by their qrst strings that view 2, the deduplicated MBTiles
        # overlay, is drawn over; view 1 passes a server digit too, which a folder gets as 0.
        keys = [(zoom, c, r) for zoom in range(3) for c in range(1 << zoom) for r in range(1 << zoom)]
        mbtiles(run.file("maps", "base.mbtiles"), NAME,
                {k: png(basetile(k[1], k[2], k[0], 4)) for k in keys})
        mbtiles(run.file("maps", "overlay.mbtiles"), OVERLAY_NAME,
                {k: png(overlaytile(k[1], k[2], k[0])) for k in keys}, layout="map")
        for zoom, c, r in keys:
            run.write("maps/folder/0/%s.png" % h._qrst(c, r, 17 - zoom), png(basetile(c, r, zoom, 1)))
        run.write("urls.txt", urls({4: "mbtiles:maps/base.mbtiles",
                                    1: "file:maps/folder/%d/%s.png",
                                    2: "mbtiles:maps/overlay.mbtiles"}))
        files = listing(run.file("maps"))
        prog = self.start(run)

        base = lambda c, r, zoom: basetile(c, r, zoom, 4)
        folder = lambda c, r, zoom: basetile(c, r, zoom, 1)
        prog.wait_for(lambda img: h.same_picture(img, frame(1.0, 1.0, 16, [base])), "offline-z16")
        prog.key("BackSpace")
        prog.wait_for(lambda img: h.same_picture(img, frame(2.0, 2.0, 15, [base])), "offline-z15")
        self.wait_menu_view_after(prog, "Return", NAME, "menu-base")
        prog.key("Return")
        prog.wait_for(lambda img: h.same_picture(img, frame(2.0, 2.0, 15, [base])), "menu-left")
        # One view back is the hybrid: view 3, a placeholder (nothing answers there), is
        # passed over.
        prog.key("space")
        hybrid = frame(2.0, 2.0, 15, [folder, overlaytile])
        prog.wait_for(lambda img: h.same_picture(img, hybrid), "hybrid-z15")
        prog.key("Tab")
        prog.wait_for(lambda img: h.same_picture(img, frame(1.0, 1.0, 16, [folder, overlaytile])),
                      "hybrid-z16")
        self.wait_menu_view_after(prog, "Return", OVERLAY_NAME, "menu-overlay")
        prog.key("Return")
        r = self.assertClosedCleanly(prog)
        self.assertEqual(r.err, "")

        # Nothing was written beside the local sources or into the disk cache.
        self.assertEqual(listing(run.file("maps")), files)
        self.assertEqual(listing(run.file("cache")) if os.path.isdir(run.file("cache")) else [], [])
        disk_next, entries = run.disk_index()
        self.assertEqual(disk_next, 0)
        self.assertEqual(set(entries), {(0, 0, 0, 0)})

    def wait_menu_view_after(self, prog, key, name, label):
        prog.key(key)
        self.wait_menu_view(prog, name, label)

    def test_hybrid_of_a_slow_web_view_under_a_local_one(self):
        run = self.rundir()
        os.makedirs(run.file("maps"))
        keys = [(zoom, c, r) for zoom in range(3) for c in range(1 << zoom) for r in range(1 << zoom)]
        mbtiles(run.file("maps", "overlay.mbtiles"), OVERLAY_NAME,
                {k: png(overlaytile(k[1], k[2], k[0])) for k in keys})
        # View 10 draws over the web view 9, whose tiles take 300 ms to come.
        run.write("urls.txt", urls({10: "mbtiles:maps/overlay.mbtiles"},
                                   base=self.server.base + "/delay/300"))
        prog = self.start(run)
        prog.wait_map(1.0, 1.0, 16, 4, "first-frame")
        for v in range(5, 11):
            prog.key("Control_L")
            if v < 10:
                prog.wait_map(1.0, 1.0, 16, v, "view-%d" % v)
        web = lambda c, r, zoom: h._tileimage(c, r, 17 - zoom, 9)
        hybrid = frame(1.0, 1.0, 16, [web, overlaytile])
        prog.wait_for(lambda img: h.same_picture(img, hybrid), "hybrid")
        # Zooming in: view 9's new tiles are slow, the map is drawn without them first.
        prog.key("BackSpace")
        prog.wait_for(lambda img: h.same_picture(img, frame(2.0, 2.0, 15, [web, overlaytile])),
                      "hybrid-z15")
        self.wait_menu_view_after(prog, "Return", OVERLAY_NAME, "menu")
        prog.key("Return")
        r = self.assertClosedCleanly(prog)
        self.assertEqual(r.err, "")
        # Only view 4 to 9's tiles were asked for: none of view 10.
        self.assertFalse([p for p in self.server.requests() if "/v10/" in p])


if __name__ == "__main__":
    h.main()
