#!/usr/bin/python3
"""Stale tiles in a real window, against Debian's nginx with a short lifetime: a second
start shows the stored tiles and asks nginx about each of them with its ETag; the one
tile changed on the server meanwhile comes back whole and replaces the old picture on
screen while the map stands still, the others come back 304 and stay as they were."""
import os
import sys
import time

import harness as h

sys.path.insert(0, os.path.join(h.SOURCE_DIR, "tests", "support"))
import nginx  # noqa: E402

VIEW = 11          # the view put at nginx: its template takes zoom, column, row
CHANGED = (248, 0, 248)
# Screen points inside each of the four tiles around the start centre (1, 1) at standard
# zoom 1, away from the corners the info panel or a transition could touch.
CELLS = {(0, 0): (100, 80), (1, 0): (220, 80), (0, 1): (100, 160), (1, 1): (220, 160)}


def urls(project, tiles):
    """urls.txt with every view at the project's server but VIEW at nginx."""
    lines = h.testurls(project).splitlines()
    lines[VIEW] = tiles + "/%d/%d/%d.png"
    return "\n".join(lines) + "\n"


def showing(colours):
    """A check that each cell shows its colour."""
    def check(img):
        for cell, (px, py) in CELLS.items():
            got = img.getpixel((px, py))[:3]
            if not h.close(got, colours[cell]):
                return "cell %s shows %s, not %s" % (cell, got, colours[cell])
        return None
    return check


class FreshTest(h.E2ETest):

    def test_changed_tile_replaces_the_stale_one_on_screen(self):
        with nginx.Nginx("expires", expires="1s") as srv:
            run = self.rundir()
            run.write("urls.txt", urls(self.server.base, srv.base))
            colours = {cell: nginx.tilecolour(1, *cell) for cell in CELLS}

            prog = self.start(run, "first")
            for _ in range(VIEW - 4):
                prog.key("Control_L")  # the start view is 4
            prog.wait_for(showing(colours), "first-start")
            r = prog.close()
            self.assertEqual((r.how, r.status), ("close-request", 0))
            first = [q for q in srv.requests()]
            self.assertEqual(sorted(q.path for q in first),
                             sorted("/1/%d/%d.png" % cell for cell in CELLS))
            self.assertTrue(all(q.status == 200 and not q.if_none_match for q in first))

            # Stale a second later; one tile changes on the server.
            time.sleep(1.5)
            srv.retile("1/1/0.png", CHANGED)
            # The second start opens where the first one quit.
            prog = self.start(run, "second")
            changed = dict(colours)
            changed[(1, 0)] = CHANGED
            prog.wait_for(showing(changed), "second-start-replaced")
            again = srv.requests()[len(first):]
            r = prog.close()
            self.assertEqual((r.how, r.status), ("close-request", 0))
            # One conditional request per stored tile, each with its ETag: the changed
            # tile came whole, the others as 304 without a body.
            self.assertEqual(sorted(q.path for q in again), sorted(q.path for q in first))
            self.assertTrue(all(q.if_none_match for q in again), again)
            self.assertEqual(sorted((q.path, q.status) for q in again),
                             sorted(("/1/%d/%d.png" % cell, 200 if cell == (1, 0) else 304)
                                    for cell in CELLS))


if __name__ == "__main__":
    h.main()
