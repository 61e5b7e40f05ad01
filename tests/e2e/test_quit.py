#!/usr/bin/python3
"""The way out from every screen: the window's close request, SIGTERM and SIGINT (all
three reach the program as SDL's quit request) end it with status 0 and "quit!" on the
map, the menu, either text entry, the list of places, the "not found" panel, a running
preload, the trail screen and the measure mode, with the state files written anew (they are removed once
the program is up). Each row says how long the way out took, for the report."""
import os
import signal
import sys
import time

import harness as h

PLACES = os.path.join(h.SOURCE_DIR, "data", "places.dat")
TRAIL_MEASURE_LINE = 6   # "Measure a distance" on the trail screen
QUIT_BOUND = 5.0    # seconds the program gets to end after the request; far above its need
STATE = ("data/config.dat", "data/favorite.dat", "data/disk.dat")


def changed(before):
    """A check that passes once the window shows something other than before."""
    return lambda img: None if h.same_picture(img, before) else "still the picture before"


def entry(prog, first):
    prog.key("Alt_L")
    return prog.wait_for(changed(first), "entry")


def search(typed):
    def reach(prog, first):
        typing = entry(prog, first)
        prog.strokes(h.danzeff_strokes(typed))
        typed_shown = prog.wait_for(changed(typing), "typed")
        prog.hold("Return")
        return prog.wait_for(changed(typed_shown), "answer")
    return reach


def menu(prog, first):
    prog.key("Return")
    return prog.wait_for(changed(first), "menu")


def preload(prog, first):
    shown = menu(prog, first)
    for _ in range(h.LINE["levels"]):
        prog.key("Down")
    shown = prog.wait_for(changed(shown), "load-line")
    prog.key("Alt_L")
    return prog.wait_for(changed(shown), "preload")


def trail(prog, first):
    prog.key("Escape")
    return prog.wait_for(changed(first), "trail")


def measure(prog, first):
    """The measure mode, opened from the trail screen after a change of its settings,
    which the quit from the mode must not lose."""
    shown = trail(prog, first)
    prog.key("Down")
    prog.key("Right")  # the distance between recorded points
    for _ in range(TRAIL_MEASURE_LINE - 1):
        prog.key("Down")
    shown = prog.wait_for(changed(shown), "measure-line")
    prog.key("Alt_L")
    return prog.wait_for(changed(shown), "measure")


# screen: (how to reach it from the first frame, settings, urls.txt path prefix, places,
# files a run without them must leave behind, beyond the state files)
SCREENS = {
    "map": (lambda prog, first: first, {}, "", False, ()),
    "menu": (menu, {}, "", False, ()),
    "arcade entry": (entry, dict(keyboard=0), "", False, ()),
    "danzeff entry": (entry, dict(keyboard=1), "", False, ()),
    "place list": (search("paris"), dict(keyboard=1), "", True, ()),
    "not found panel": (search("xqzzy"), dict(keyboard=1), "", True, ()),
    # every tile takes 300 ms: the walk is still going when the request comes
    "preload": (preload, {}, "/delay/300", False, ()),
    "trail screen": (trail, {}, "", False, ()),
    "measure mode": (measure, {}, "", False, ("data/trail.dat",)),
}
WAYS = ("close", "SIGTERM", "SIGINT")


class QuitTest(h.E2ETest):

    def test_every_screen_every_way(self):
        timings = []
        for screen, row in SCREENS.items():
            for way in WAYS:
                with self.subTest(screen=screen, way=way):
                    timings.append((screen, way, self.quit_from(*row, way)))
        for screen, way, seconds in timings:
            print("quit from %-16s by %-7s %4.0f ms" % (screen, way, seconds * 1000), file=sys.stderr)

    def quit_from(self, reach, settings, prefix, places, written, way):
        run = self.rundir()
        run.write_urls(self.server.base, prefix)
        run.write_config(effect=0, **settings)
        if places:
            with open(PLACES, "rb") as f:
                run.write("data/places.dat", f.read())
        prog = self.start(run)
        try:
            first = prog.wait_map(1.0, 1.0, 16, 4, "first-frame")
            reach(prog, first)
            for rel in STATE:
                if os.path.exists(run.file(rel)):
                    os.unlink(run.file(rel))
            start = time.monotonic()
            if way == "close":
                self.xserver.send_close(prog.window)
            else:
                os.kill(prog.proc.pid, getattr(signal, way))
            r = prog.wait_exit(timeout=QUIT_BOUND)
            seconds = time.monotonic() - start
        finally:
            if prog.alive():  # the next row's window must be the only one
                prog.proc.kill()
                prog.proc.wait()
        self.assertEqual(r.how, "exited", "still running %.0f s after the request; %s" % (
            QUIT_BOUND, prog.diagnostics()))
        self.assertEqual(r.status, 0, "exit status; stderr %r" % r.err)
        self.assertEqual(r.out, "quit!\n")
        self.assertEqual(len(run.read("data/config.dat") or b""), 28)
        self.assertIsNotNone(run.favorites())
        self.assertEqual(len(run.read("data/disk.dat") or b""), 4 + h.DISK_ENTRY * 1600)
        for rel in written:
            self.assertIsNotNone(run.read(rel), rel)
        return seconds


if __name__ == "__main__":
    h.main()
