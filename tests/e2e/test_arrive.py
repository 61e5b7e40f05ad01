#!/usr/bin/python3
"""A map that never freezes: with a tile server that stalls, trickles or resets, the map
is drawn at once from what is at hand, keys move it at once, tiles not yet there show
their ancestor scaled (or nothing) with a small loading mark, and the real tiles fill in
as they come; the way out stays open whatever the server does."""
import os
import signal
import time

from PIL import Image

import harness as h

START = (1.0, 1.0, 16, 4)   # x, y, z, view of the first frame
MARK = 6                    # side of a loading tile's mark, pixels
MARK_RGB = (0x60, 0x60, 0x60)
MARK_EDGE_RGB = (0xE0, 0xE0, 0xE0)
QUIT_BOUND = 5.0            # seconds the program gets to end; far above its need
KEY_BOUND = 5.0             # seconds a moved picture may take; a waiting frame took 10
STATE = ("data/config.dat", "data/favorite.dat", "data/disk.dat")


def tiles_on_screen(x, y, z):
    """(column, row, left, top) of each tile of the world on screen at (x, y, z)."""
    wx, wy = round(x * h.TILE) - h.SCREEN_W // 2, round(y * h.TILE) - h.SCREEN_H // 2
    n = 1 << (17 - z)
    for r in range(max(0, wy // h.TILE), min(n, (wy + h.SCREEN_H - 1) // h.TILE + 1)):
        for c in range(max(0, wx // h.TILE), min(n, (wx + h.SCREEN_W - 1) // h.TILE + 1)):
            yield c, r, c * h.TILE - wx, r * h.TILE - wy


def mark(img, left, top):
    """Draws the loading mark of the tile at (left, top) as the map does: in the middle
    of the tile's part of the screen, when that part has room for it."""
    x0, y0 = max(0, left), max(0, top)
    x1, y1 = min(h.SCREEN_W, left + h.TILE), min(h.SCREEN_H, top + h.TILE)
    if x1 - x0 < MARK + 2 or y1 - y0 < MARK + 2:
        return
    cx, cy = (x0 + x1) // 2 - MARK // 2, (y0 + y1) // 2 - MARK // 2
    img.paste(MARK_EDGE_RGB, (cx - 1, cy - 1, cx + MARK + 1, cy + MARK + 1))
    img.paste(MARK_RGB, (cx, cy, cx + MARK, cy + MARK))


def loading_frame(x, y, z, s, parent=False):
    """The map at (x, y, z) of view s with every tile still loading: its parent's
    quarter scaled up (parent True) or black, and the mark."""
    img = Image.new("RGB", (h.SCREEN_W, h.SCREEN_H))
    for c, r, left, top in tiles_on_screen(x, y, z):
        if parent:
            up = h._tileimage(c >> 1, r >> 1, z + 1, s)
            qx, qy = (c & 1) * 128, (r & 1) * 128
            img.paste(up.crop((qx, qy, qx + 128, qy + 128)).resize((h.TILE, h.TILE), Image.NEAREST),
                      (left, top))
    for c, r, left, top in tiles_on_screen(x, y, z):
        mark(img, left, top)
    return img


class ArriveTest(h.E2ETest):

    def test_keys_move_the_map_at_once_with_a_server_that_never_answers(self):
        run = self.rundir()
        run.write_urls(self.server.base, prefix="/stall")
        run.write_config(effect=0)
        prog = self.start(run)
        prog.wait_for(lambda img: h.same_picture(img, loading_frame(*START)), "first-frame")
        # Each move shows at once, though no download of the last frame ever ended.
        for key, at in (("BackSpace", (2.0, 2.0, 15)), ("Right", (2.5, 2.0, 15)),
                        ("Down", (2.5, 2.5, 15)), ("Tab", (1.25, 1.25, 16)),
                        ("Left", (0.75, 1.25, 16))):
            prog.key(key)
            prog.wait_for(lambda img: h.same_picture(img, loading_frame(*at, 4)),
                          "after-%s" % key, timeout=KEY_BOUND)
        self.assertTrue([p for p in self.server.requests() if p.startswith("/stall/")])
        self.assertClosedCleanly(prog)

    def test_the_parent_stands_in_until_the_tile_comes(self):
        run = self.rundir()
        run.write_urls(self.server.base, prefix="/delay/1500")
        prog = self.start(run)
        prog.wait_map(*START, "first-frame")
        prog.key("BackSpace")
        # The zoom's animation ends on the parents' quarters, marked; then the tiles.
        prog.wait_for(lambda img: h.same_picture(img, loading_frame(2.0, 2.0, 15, 4, parent=True)),
                      "parents")
        prog.wait_map(2.0, 2.0, 15, 4, "zoomed-in")
        # The tiles came once each, with nothing asked twice.
        asked = [p for p in self.server.requests() if p.startswith("/delay/")]
        self.assertEqual(len(asked), len(set(asked)))
        self.assertClosedCleanly(prog)

    def test_quit_with_each_bad_server(self):
        # server: its urls.txt prefix (two downloads at a time to one host: two stay queued)
        servers = {
            "never answers": "/stall",
            "a byte a second": "/trickle",
            "resets": "/reset",
        }
        for name, prefix in servers.items():
            for way in ("close", "SIGTERM", "SIGINT"):
                with self.subTest(server=name, way=way):
                    self.quit_with(prefix, way)

    def quit_with(self, prefix, way):
        run = self.rundir()
        run.write_urls(self.server.base, prefix=prefix)
        run.write_config(effect=0)
        seen = len(self.server.requests())
        prog = self.start(run)
        try:
            deadline = time.monotonic() + h.FRAME_TIMEOUT
            while len([p for p in self.server.requests()[seen:] if p.startswith(prefix)]) < 2:
                self.assertLess(time.monotonic(), deadline, "the first frame asked for no tile")
                time.sleep(0.05)
            prog.wait_for(lambda img: None, "first-frame")
            for rel in STATE:
                if os.path.exists(run.file(rel)):
                    os.unlink(run.file(rel))
            if way == "close":
                self.xserver.send_close(prog.window)
            else:
                os.kill(prog.proc.pid, getattr(signal, way))
            r = prog.wait_exit(timeout=QUIT_BOUND)
        finally:
            if prog.alive():
                prog.proc.kill()
                prog.proc.wait()
        self.assertEqual(r.how, "exited", "still running %.0f s after the request" % QUIT_BOUND)
        self.assertEqual(r.status, 0, "exit status; stderr %r" % r.err)
        self.assertEqual(r.out, "quit!\n")
        self.assertEqual(len(run.read("data/config.dat") or b""), 28)
        self.assertEqual(len(run.read("data/disk.dat") or b""), 4 + h.DISK_ENTRY * 1600)


if __name__ == "__main__":
    h.main()
