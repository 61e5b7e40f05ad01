#!/usr/bin/python3
"""The trail in a real window, with gpsd started by gpsfake replaying a moving receiver:
a recording started on the trail screen (Select) writes a GPX file in tracks/ that is
whole at every moment, even when the program is killed; the line is drawn as it grows,
with REC in the corner; at the next start the track is listed and can be followed, the
progress on its own line over the map."""
import glob
import os
import signal
import time
import xml.etree.ElementTree as ET

import harness as h
from test_gps import GpsFake, MOVING, MOVING_FIXES, REPORT_WAIT, first_frame, followed_fix

GPX = "{http://www.topografix.com/GPX/1/1}"
REC_DOT = (312, 25)    # the red dot of REC in the corner, pixels
FOLLOW_ROW = 207       # a row of the progress line's panel, pixels
RECORD_WAIT = 30.0     # seconds until the file holds the points wanted


def blue_over(rgb):
    """The overlays' translucent blue (0000FF, alpha AA) over a colour."""
    return h.blended(rgb, (0, 0, 255), 0xAA)


def mostly_black(img):
    px = img.load()
    black = sum(1 for x in range(0, h.SCREEN_W, 4) for y in range(60, h.SCREEN_H, 4)
                if max(px[x, y][:3]) < 16)
    return None if black > 0.7 * (h.SCREEN_W // 4) * ((h.SCREEN_H - 60) // 4) else "not the trail screen"


def trackpoints(path):
    """(lat, lon, time) of every trkpt of a GPX file, which must parse whole."""
    root = ET.parse(path).getroot()
    return [(float(p.get("lat")), float(p.get("lon")), p.find(GPX + "time").text)
            for p in root.iter(GPX + "trkpt")]


class TrailTest(h.E2ETest):

    def test_record_kill_and_follow(self):
        z = 3
        fake = GpsFake(MOVING)
        self.addCleanup(fake.stop)
        run = self.rundir()
        run.write_urls(self.server.base)
        run.write_config(effect=0)
        run.write("services.txt", "gpsd_host 127.0.0.1\ngpsd_port %d\n" % fake.port)
        prog = self.start(run)
        prog.wait_for(lambda img: first_frame(img, MOVING_FIXES), "first-frame",
                      timeout=h.FRAME_TIMEOUT)
        for _ in range(16 - z):
            prog.key("BackSpace")
        prog.wait_for(lambda img: None if followed_fix(img, MOVING_FIXES, z) else "not following",
                      "following", timeout=REPORT_WAIT)

        # Select, then Left Alt on "Record track", then back to the map.
        prog.key("Escape")
        prog.wait_for(mostly_black, "trail-screen")
        prog.key("Alt_L")
        prog.wait_for(mostly_black, "trail-recording")
        prog.key("Return")
        files = []
        deadline = time.monotonic() + RECORD_WAIT
        while time.monotonic() < deadline:
            files = glob.glob(run.file("tracks", "*.gpx"))
            if files and len(trackpoints(files[0])) >= 4:
                break
            time.sleep(0.2)
        self.assertEqual(len(files), 1, files)
        self.assertRegex(os.path.basename(files[0]), r"^\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d\.gpx$")

        def recording(img):
            px = img.load()
            r, g, b = px[REC_DOT][:3]
            if not (r > 200 and g < 40 and b < 40):
                return "no REC in the corner"
            # The line drawn so far runs west of the marker, along the fixes' row.
            line = [x for x in range(0, 150) if h.close(px[x, 120][:3], blue_over(px[x, 112][:3]), 24)]
            return None if len(line) >= 8 else "no recorded line west of the marker"
        prog.wait_for(recording, "recording-map")

        # Killed mid-recording: the file is whole as it is, every point one of the log's,
        # their times going forward.
        os.kill(prog.proc.pid, signal.SIGKILL)
        prog.wait_exit()
        points = trackpoints(files[0])
        self.assertGreaterEqual(len(points), 4)
        for lat, lon, _ in points:
            self.assertTrue(any(abs(lat - a) < 1e-6 and abs(lon - b) < 1e-6 for a, b in MOVING_FIXES),
                            (lat, lon))
        times = [t for _, _, t in points]
        self.assertEqual(times, sorted(set(times)))

        # The next start lists it: the trail screen's Follow line offers it, and following
        # it puts the progress over the map.
        fake.stop()
        prog = self.start(run, "again")
        prog.wait_map(1.0, 1.0, 16, 4, "again-first-frame", timeout=h.FRAME_TIMEOUT)
        prog.key("Escape")
        prog.wait_for(mostly_black, "again-trail-screen")
        for _ in range(3):
            prog.key("Down")
        prog.key("Alt_L")  # the list of lines, None first
        prog.wait_for(mostly_black, "again-follow-list")
        prog.key("Down")
        prog.key("Alt_L")

        def progress_line(img):
            px = img.load()
            dark = sum(1 for x in range(200, h.SCREEN_W, 4) if max(px[x, FOLLOW_ROW][:3]) < 100)
            return None if dark >= 28 else "no progress line"
        prog.wait_for(progress_line, "following-the-track")
        r = self.assertClosedCleanly(prog)
        self.assertNotIn("mended", r.err)  # a kill leaves the file whole: nothing to mend


if __name__ == "__main__":
    h.main()
