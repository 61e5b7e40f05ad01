#!/usr/bin/python3
"""The real program under Valgrind's memcheck in a real window: a session of pans, zooms
and view changes that cycles tiles through the memory ring, information bar toggles,
menu openings, KML overlays on and reloaded by directions, ended through the window's
close button. No invalid
access may be reported, and a long session may lose no more memory than a short one
(no suppressions: what the libraries keep is the same for both and cancels out)."""
import os
import re
import shutil
import sys
import time
import unittest

# Held keys must stay down across frames that come far apart under memcheck.
os.environ.setdefault("ORVISTA_E2E_SLOW", "20")
import harness as h  # noqa: E402

VALGRIND = shutil.which("valgrind")


def sanitized(path):
    """True for a build with AddressSanitizer, which does not run under memcheck."""
    try:
        with open(path, "rb") as f:
            return b"__asan_init" in f.read()
    except OSError:
        return False

# Everything is 20 to 50 times slower under memcheck.
h.START_TIMEOUT = 180.0
h.EXIT_TIMEOUT = 240.0
STEP_TIMEOUT = 90.0        # seconds a key's redraw may take under memcheck
QUIET = 0.6                # seconds without a change of the picture that end a redraw
ENTRY_WAIT = 3.0           # seconds given to a text entry screen once it shows
# Bytes the long session may lose beyond the short one: the X libraries lose a few tens
# of bytes more or less from run to run; a leak per tile, key or reload over the long
# session's 86 keys and 78 downloads would lose far more.
LEAK_SLACK = 256

KML = """<?xml version="1.0" encoding="UTF-8"?>
<kml xmlns="http://www.opengis.net/kml/2.2"><Document>
  <Placemark><name>a</name><Point><coordinates>2.3522,48.8566,0</coordinates></Point></Placemark>
  <Placemark><name>b</name><Point><coordinates>-60,-30,0</coordinates></Point></Placemark>
  <Placemark><name>l</name><GeometryCollection>
    <LineString><coordinates>-170,80,0 0,0,0 170,-80,0 1e39,nan,0</coordinates></LineString>
    <LineString><coordinates>10,10,0 20,-20,0</coordinates></LineString>
  </GeometryCollection></Placemark>
</Document></kml>
"""

# Keys of the sessions (xdotool names; "hold K" keeps K down for a while). Each changes
# the picture. Directions with two empty addresses: menu line 2, Left Alt, Return held to
# validate each entry; the route comes back, the overlays are read again and drawn. The
# menu opens again on the line it was left at.
DIRECTIONS = ["Return", "Down", "Down", "Alt_L", "hold Return", "hold Return"]
DIRECTIONS_AGAIN = ["Return", "Alt_L", "hold Return", "hold Return"]
ENTRY_STEPS = {"Alt_L", "hold Return"}   # screens with a blinking cursor: never quiet
SHORT = ["BackSpace", "Right", "Shift_L", "Shift_L", "Return", "Return", "Tab"]
LONG = (["BackSpace"] * 4                          # zoom 12: the world is 32 tiles across
        + ["Right"] * 16 + ["Down"] * 10 + ["Left"] * 16 + ["Up"] * 10  # > 64 new tiles
        + ["Control_L", "Control_L", "space", "space"]                 # views 5, 6, back
        + ["Shift_L", "Shift_L"] * 2
        + ["Return", "Return"] * 4                                      # the menu
        + DIRECTIONS + DIRECTIONS_AGAIN
        + ["Tab"] * 4)


class SlowOrvista(h.Orvista):
    """The program under a checker: its window may show up at a passing size before the
    video mode is set, so the search goes on until it is 320x240."""

    def _findwindow(self):
        deadline = time.monotonic() + h.START_TIMEOUT
        while True:
            try:
                return super()._findwindow()
            except AssertionError as e:
                if "is not 320x240" not in str(e) or time.monotonic() > deadline:
                    raise
                self.window = None
                time.sleep(0.2)


def definitely_lost(log):
    """Bytes "definitely lost" in a memcheck log (0 when it reports no leak at all)."""
    m = re.search(r"definitely lost: ([\d,]+) bytes", log)
    if m:
        return int(m.group(1).replace(",", ""))
    if "All heap blocks were freed" in log or "LEAK SUMMARY" not in log:
        return 0
    raise AssertionError("no leak summary in the memcheck log")


@unittest.skipUnless(VALGRIND, "valgrind is not installed")
@unittest.skipIf(sanitized(h.BINARY), "the sanitizer build checks itself; memcheck needs a plain one")
class ValgrindTest(h.E2ETest):

    def session(self, keys, label):
        """Runs the program under memcheck through keys and the close button; returns
        (error count, definitely lost bytes, log)."""
        run = self.rundir()
        run.write_urls(self.server.base)
        run.write_config(kml=1)                # overlays drawn from the first frame
        run.write("kml/places.kml", KML)
        run.write_services(directions_url=self.server.base + "/route")
        log = run.file("memcheck.log")
        wrapper = [VALGRIND, "--tool=memcheck", "--error-exitcode=99", "--leak-check=full",
                   "--errors-for-leak-kinds=none", "--num-callers=30",
                   "--log-file=%s" % log]
        prog = SlowOrvista(self.xserver, run, self.shots, label, wrapper=wrapper)
        self.addCleanup(prog.kill)
        before = self.settle(prog, None, "first frame")
        for n, key in enumerate(keys):
            if key.startswith("hold "):
                prog.hold(key[5:])
            else:
                prog.key(key)
            before = self.settle(prog, before, "key %d (%s)" % (n, key),
                                 quiet=key not in ENTRY_STEPS)
        self.requests = len(self.server.requests())
        self.routes = sum(p.startswith("/route/") for p in self.server.requests())
        r = prog.close()
        self.assertEqual(r.how, "close-request", prog.diagnostics())
        with open(log, errors="replace") as f:
            text = f.read()
        m = re.search(r"ERROR SUMMARY: (\d+) errors", text)
        self.assertIsNotNone(m, "no error summary in the memcheck log: %s" % text[-2000:])
        errors = int(m.group(1))
        summary = re.findall(r"(definitely|indirectly|possibly) lost: ([\d,]+) bytes", text)
        print("%s session: %d keys, %d memcheck errors, exit status %s, %s" % (
            label, len(keys), errors, r.status,
            ", ".join("%s lost %s bytes" % kv for kv in summary) or "no leaks"),
            file=sys.stderr)
        for block in re.findall(r"==\d+== [\d,]+ bytes in [\d,]+ blocks are definitely lost.*?\n==\d+== \n",
                                text, re.S):
            print(block, file=sys.stderr)
        if errors or r.status != 0:
            print(text[-20000:], file=sys.stderr)
        self.assertEqual(r.out, "quit!\n")
        return errors, r.status, definitely_lost(text), text

    def settle(self, prog, before, what, quiet=True):
        """Waits until the picture differs from before and then stays unchanged for
        QUIET seconds (without quiet: for a while after the change); returns it."""
        deadline = time.monotonic() + STEP_TIMEOUT
        last, since = None, time.monotonic()
        while time.monotonic() < deadline:
            raw = prog.grab_raw()
            now = time.monotonic()
            if not quiet and raw != before and last is not None:
                time.sleep(ENTRY_WAIT)
                return prog.grab_raw()
            if raw != last:
                last, since = raw, now
            elif raw != before and now - since >= QUIET:
                return raw
            time.sleep(0.05)
        prog.save(h.picture(last), "STUCK-%s" % what)
        raise AssertionError("%s: the picture did not change and settle within %.0f s" % (
            what, STEP_TIMEOUT))

    def test_sessions_have_no_invalid_access_and_no_growing_leak(self):
        short_errors, short_status, short_lost, _ = self.session(SHORT, "short")
        self.server.clearlog()
        long_errors, long_status, long_lost, log = self.session(LONG, "long")
        # Far more tiles than the 32 of the memory ring went through it.
        self.assertGreater(self.requests, 64, "the long session fetched too few tiles")
        self.assertEqual(self.routes, 2, "the route was not fetched (and the overlays read) twice")
        print("long session: %d requests to the server" % self.requests, file=sys.stderr)
        self.assertEqual((short_errors, long_errors), (0, 0), "memcheck found errors")
        self.assertEqual((short_status, long_status), (0, 0), "exit status under memcheck")
        self.assertLessEqual(long_lost, short_lost + LEAK_SLACK,
                             "the long session lost %d bytes, the short one %d" % (
                                 long_lost, short_lost))


if __name__ == "__main__":
    h.main()
