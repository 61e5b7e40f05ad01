#!/usr/bin/python3
"""Center map on GPS in a real window, with gpsd started by gpsfake on a free port
replaying receiver logs: the map follows a moving receiver with the marker at its centre,
a pan pauses the following while the marker goes on moving at the pixel the conversion
gives, the menu's GPS line brings the following back; a receiver without a fix shows no
marker; gpsd stopped and started again is found again; with the setting off no
connection is made."""
import os
import random
import select
import signal
import socket
import subprocess
import time

from PIL import ImageChops

import harness as h

GPSFAKE = "/usr/bin/gpsfake"
MOVING = os.path.join(h.SOURCE_DIR, "tests", "support", "nmea", "moving.log")
NOFIX = os.path.join(h.SOURCE_DIR, "tests", "support", "nmea", "nofix.log")
STILLFIX = os.path.join(h.SOURCE_DIR, "tests", "data", "nmea", "gpsd_bu303-stillfix.log")
# The positions of moving.log (tests/support/mknmea.py): east from Paris, 0.001 degree a fix.
MOVING_FIXES = [(48.8566, 2.3522 + 0.001 * i) for i in range(20)]
# The BU-303's standing fix: SiRF positions that wander within a few metres of this.
STILL_FIX = (46.49818, 7.56746)
GPSD_START = 20.0    # seconds gpsfake may take until its gpsd listens
DEVICE_WAIT = 5.0    # seconds from gpsd's listening to its having the log's device
REPORT_WAIT = 25.0   # seconds until the program shows what gpsd reports
STALE_WAIT = 25.0    # seconds until a marker of a gone gpsd is taken away (10 s and slack)
DOT = (0x1A, 0x73, 0xE8)
RIM = (255, 255, 255)
MARKER_BOX = 6       # pixels around the marker's centre it may cover (dot, rim, small circle)
GPS_LINE = 8         # "Center map on GPS" in the menu


# Ports for gpsd below the kernel's ephemeral range (32768 and up by default), where the
# servers of tests running alongside (each bound to a port the kernel picks) never land:
# a port kept free while gpsd is away stays free for its return.
QUIET_PORTS = range(20000, 30000)


def freeport():
    for port in random.sample(QUIET_PORTS, 100):
        s = socket.socket()
        try:
            s.bind(("127.0.0.1", port))
            return port
        except OSError:
            continue
        finally:
            s.close()
    raise RuntimeError("no free port below the ephemeral range")


class GpsFake:
    """gpsfake (gpsd-clients) replaying a log to the gpsd it starts on port, in a process
    group of its own so that stopping it ends that gpsd too.

    gpsfake hands the log to gpsd through the control socket $TMPDIR/gpsfake-PID.sock,
    once that file exists. Every gpsd leaves its socket behind, so a shared /tmp fills
    with them; a reused PID finds a stale one at once, gpsfake's connect to it fails
    before gpsd has made its own, it says nothing and gpsd never reads the log (no report
    ever comes). Each start gets a directory of its own, emptied of them."""

    def __init__(self, log, port=None):
        self.port = port or freeport()
        self.proc = None
        self.tmpdir = h._tempdir("orvista-e2e-gpsfake-")
        self.start(log)

    def listening(self):
        try:
            socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
            return True
        except OSError:
            return False

    def has_device(self):
        """True when gpsd lists a device, the one gpsfake feeds the log to."""
        try:
            with socket.create_connection(("127.0.0.1", self.port), timeout=1) as c:
                c.sendall(b"?DEVICES;\n")
                got = b""
                while b'"class":"DEVICES"' not in got or not got.endswith(b"\n"):
                    more = c.recv(4096)
                    if not more:
                        return False
                    got += more
                return b'"path"' in got.split(b'"class":"DEVICES"', 1)[1]
        except OSError:
            return False

    def start(self, log):
        """Starts gpsfake until its gpsd has the log's device. gpsfake hands it over
        without checking that gpsd took it, which now and then it did not on a loaded
        machine, and that gpsd would never report: such a start is made again."""
        self.log = log
        deadline = time.monotonic() + GPSD_START
        while True:
            for name in os.listdir(self.tmpdir):
                os.unlink(os.path.join(self.tmpdir, name))
            self.proc = h._spawn(["/usr/bin/python3", GPSFAKE, "-q", "-n", "-c", "0.1",
                                  "-P", str(self.port), log],
                                 env=dict(os.environ, TMPDIR=self.tmpdir),
                                 stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
            while not self.listening():
                if self.proc.poll() is not None or time.monotonic() > deadline:
                    self.stop()
                    raise RuntimeError("gpsd did not come up on port %d" % self.port)
                time.sleep(0.05)
            added = time.monotonic() + DEVICE_WAIT
            while time.monotonic() < added:
                if self.has_device():
                    return
                time.sleep(0.1)
            self.stop()
            if time.monotonic() > deadline:
                raise RuntimeError("gpsd on port %d never had the log's device" % self.port)

    def stop(self):
        if self.proc is None:
            return
        try:
            os.killpg(self.proc.pid, signal.SIGTERM)
            self.proc.wait(timeout=5)
        except (ProcessLookupError, subprocess.TimeoutExpired):
            pass
        h._kill(self.proc)
        deadline = time.monotonic() + 5
        while self.listening() and time.monotonic() < deadline:
            time.sleep(0.05)
        self.proc = None


def screen_of(lat, lon, x, y, z):
    """The pixel where the program puts a position for the view (x, y, z), in its own
    single-precision steps, cut toward zero."""
    px, py = h.latlon2xy(lat, lon, z)
    x, y = h.f32(x), h.f32(y)
    return (int(h.f32(h.f32(h.f32(px - x) * h.TILE) + 160.0)),
            int(h.f32(h.f32(h.f32(py - y) * h.TILE) + 120.0)))


def marker_at(img, sx, sy):
    """True when the marker's dot and its white rim are at (sx, sy)."""
    if not (4 <= sx < h.SCREEN_W - 4 and 4 <= sy < h.SCREEN_H - 4):
        return False
    px = img.load()
    return (h.close(px[sx, sy], DOT) and h.close(px[sx + 4, sy], RIM) and
            h.close(px[sx, sy - 4], RIM))


def differing_box(img, expected):
    """The bounding box of the pixels that differ by more than the tolerance, or None."""
    diff = ImageChops.difference(img.convert("RGB"), expected.convert("RGB"))
    mask = diff.point(lambda v: 255 if v > h.COLOUR_TOLERANCE else 0).convert("L")
    return mask.point(lambda v: 255 if v else 0).getbbox()


def map_with_marker(img, view, fixes, z, s=4):
    """None when img is the map of view (x, y) with the marker of one of fixes at the
    pixel the conversion gives and nothing else changed; else what is wrong."""
    x, y = view
    box = differing_box(img, h.composedframe(x, y, z, s))
    if box is None:
        return "the map at (%.4f, %.4f) has no marker" % (x, y)
    for lat, lon in fixes:
        sx, sy = screen_of(lat, lon, x, y, z)
        if (box[0] >= sx - MARKER_BOX and box[1] >= sy - MARKER_BOX and
                box[2] <= sx + MARKER_BOX + 1 and box[3] <= sy + MARKER_BOX + 1 and
                marker_at(img, sx, sy)):
            return None
    return "the map at (%.4f, %.4f) differs in %s, where no fix's marker is" % (x, y, box)


def world_view(lat, lon):
    """The view centre that follows (lat, lon) at zoom 16, kept half a screen inside
    the world's edges (0.625 by 0.46875 tiles of its 2 x 2)."""
    x, y = h.latlon2xy(lat, lon, 16)
    return min(max(x, 0.625), 1.375), min(max(y, 0.46875), 1.53125)


def first_frame(img, fixes):
    """None when img is the start view's map, or the whole world following one of fixes
    with its marker: gpsd has the log's device before the program starts, so a report
    may move the view before the first frame is grabbed. Else what is wrong."""
    if h.same_picture(img, h.mapframe(1.0, 1.0, 16, 4)) is None:
        return None
    for fix in fixes:
        if map_with_marker(img, world_view(*fix), fixes, 16) is None:
            return None
    return "neither the start view's map nor the world following a fix"


def followed_fix(img, fixes, z, exclude=()):
    """The fix the view is centred on, with its marker at the centre, or None."""
    for fix in fixes:
        if fix in exclude:
            continue
        view = h.latlon2xy(fix[0], fix[1], z)
        if marker_at(img, 160, 120) and map_with_marker(img, view, [fix], z) is None:
            return fix
    return None


class GpsTest(h.E2ETest):

    def gpsrun(self, port, **config):
        run = self.rundir()
        run.write_urls(self.server.base)
        run.write_config(**dict(dict(effect=0), **config))
        run.write("services.txt", "gpsd_host 127.0.0.1\ngpsd_port %d\n" % port)
        return run

    def fake(self, log, port=None):
        fake = GpsFake(log, port)
        self.addCleanup(fake.stop)
        return fake

    def wait_report(self, prog, check, label):
        """Waits until what gpsd reports shows as check wants it."""
        return prog.wait_for(check, label, timeout=REPORT_WAIT)

    def zoom_to(self, prog, z):
        for _ in range(16 - z):
            prog.key("BackSpace")

    def toggle_gps_line(self, prog, gps, times):
        """Opens the menu, switches its GPS line (now gps) times and leaves the menu."""
        prog.key("Return")
        prog.wait_for(lambda img: h.menu_problem(img, 0, h.menu_texts(effect=0, gps=gps)),
                      "menu")
        for _ in range(GPS_LINE):
            prog.key("Down")
        for n in range(times):
            prog.key("Right")
            now = (gps + n + 1) % 2
            prog.wait_for(lambda img: h.menu_problem(img, GPS_LINE,
                                                     h.menu_texts(effect=0, gps=now)),
                          "menu-gps-%d" % n)
        prog.key("Return")

    def test_following_pause_and_resume(self):
        z = 4
        fake = self.fake(MOVING)
        run = self.gpsrun(fake.port)
        prog = self.start(run)
        prog.wait_for(lambda img: first_frame(img, MOVING_FIXES), "first-frame",
                      timeout=h.FRAME_TIMEOUT)
        self.zoom_to(prog, z)

        # Following: the view comes onto a fix, the marker at the centre; then onto another.
        seen = []
        def centred(img):
            fix = followed_fix(img, MOVING_FIXES, z, exclude=seen)
            return None if fix else "not centred on a fix not seen yet, marker at the centre"
        img = self.wait_report(prog, centred, "following")
        seen.append(followed_fix(img, MOVING_FIXES, z))
        img = prog.wait_for(centred, "following-on", timeout=REPORT_WAIT)
        seen.append(followed_fix(img, MOVING_FIXES, z))

        # A pan pauses the following: the view stays half a tile east of where it was
        # while the marker goes on, at the pixel of a fix.
        shown = {}
        def panned(img):
            for fix in MOVING_FIXES:
                fx, fy = h.latlon2xy(fix[0], fix[1], z)
                view = (h.f32(fx + 0.5), fy)
                if map_with_marker(img, view, MOVING_FIXES, z) is None:
                    shown["view"] = view
                    return None
            return "not a panned view with the marker of a fix"
        prog.key("Right")
        first = prog.wait_for(panned, "paused")
        view = shown["view"]
        def moved_on(img):
            if img.tobytes() == first.tobytes():
                return "the marker has not moved"
            return map_with_marker(img, view, MOVING_FIXES, z)
        prog.wait_for(moved_on, "paused-marker-moves", timeout=REPORT_WAIT)
        self.assertIsNone(followed_fix(prog.grab(), MOVING_FIXES, z))

        # The GPS line switched off and on again brings the following back.
        self.toggle_gps_line(prog, 1, 2)
        prog.wait_for(centred, "resumed", timeout=REPORT_WAIT)
        self.assertClosedCleanly(prog)
        self.assertEqual(run.config()["gps"], 1)

    def test_no_fix_no_marker(self):
        fake = self.fake(NOFIX)
        run = self.gpsrun(fake.port)
        prog = self.start(run)
        prog.wait_map(1.0, 1.0, 16, 4, "first-frame")
        self.zoom_to(prog, 15)
        expected = h.mapframe(2.0, 2.0, 15, 4)
        prog.wait_for(lambda img: h.same_picture(img, expected), "zoomed")
        # Reports keep coming (the connection is up for several of them): still the map alone.
        time.sleep(5)
        self.assertIsNone(h.same_picture(prog.shot("no-fix"), expected))
        self.assertClosedCleanly(prog)

    def test_gpsd_stopped_and_started_again(self):
        fake = self.fake(MOVING)
        run = self.gpsrun(fake.port)
        prog = self.start(run)
        # The whole world at zoom 16: the view follows Paris as far as the world's edge
        # lets it (not at all: Paris lies inside), the marker sits on it.
        found = []

        def followed(img, fixes):
            for fix in fixes:
                view = world_view(*fix)
                problem = map_with_marker(img, view, fixes, 16)
                if problem is None:
                    found.append(view)
                    return None
                if fix == fixes[0]:
                    first = problem
            return "no view that follows %s shows its marker (%s)" % (fixes[:1], first)

        self.wait_report(prog, lambda img: followed(img, MOVING_FIXES), "marker")
        fake.stop()
        world = h.composedframe(*found[-1], 16, 4)
        prog.wait_for(lambda img: h.same_picture(img, world), "stale-marker-gone",
                      timeout=STALE_WAIT)
        # gpsd back on the same port, with a real receiver's standing fix in the Alps.
        fake.start(STILLFIX)
        self.wait_report(prog, lambda img: followed(img, [STILL_FIX]), "found-again")
        self.assertClosedCleanly(prog)

    def test_setting_off_makes_no_connection(self):
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(4)
        self.addCleanup(listener.close)
        run = self.gpsrun(listener.getsockname()[1], gps=0)
        prog = self.start(run)
        prog.wait_map(1.0, 1.0, 16, 4, "first-frame")
        # Longer than two retry periods: nobody comes.
        ready, _, _ = select.select([listener], [], [], 7.0)
        self.assertEqual(ready, [], "a connection was made with the setting off")
        # Switched on in the menu, the program connects and asks for reports.
        self.toggle_gps_line(prog, 0, 1)
        ready, _, _ = select.select([listener], [], [], 10.0)
        self.assertEqual(ready, [listener], "no connection once the setting is on")
        conn, _ = listener.accept()
        conn.settimeout(5)
        self.assertEqual(conn.recv(256), b'?WATCH={"enable":true,"json":true};\n')
        conn.close()
        self.assertClosedCleanly(prog)
        self.assertEqual(run.config()["gps"], 1)


if __name__ == "__main__":
    h.main()
