#!/usr/bin/python3
"""The names of a vector view (OpenMapTiles schema, Monaco) in a real window: drawn on
their light halo at standard zoom 17, kept where they are on the map when the map is
panned by one key, and still drawn at screen size at 19."""

import harness as h
import test_vector as tv

HALO = (0xF8, 0xF4, 0xF0)  # the light halo of dark names as the 16-bit screen shows it
PAN_PX = 128               # one key pans half a tile
# The centre at standard zoom 17, among the tunnels north of Monaco's port, named roads.
X17, Y17 = 68237.0, 47796.0


def halo(img):
    """The screen pixels of the halo colour, as a set of (x, y)."""
    w, h_ = img.size
    px = img.load()
    return {(x, y) for y in range(h_) for x in range(w) if px[x, y][:3] == HALO}


class MapLabels(h.E2ETest):
    def test_names_at_screen_size_stay_on_the_map_while_panning(self):
        run = tv.monaco_rundir(self)
        run.write("data/lastview.dat", h.lastview_bytes(X17, Y17, 0, tv.VIEW))
        prog = self.start(run)

        def named(img, least=300):
            n = len(halo(img))
            return None if n >= least else "%d halo pixels" % n
        before = prog.wait_for(named, "z17")
        prog.key("Right")

        def moved(img):
            if named(img):
                return named(img)
            # Every name of the frame before that is still wholly on the screen is where
            # the map took it: one pan step to the left.
            was, now = halo(before), halo(img)
            kept = [(x - PAN_PX, y) for x, y in was if x >= PAN_PX + 8]
            same = sum(1 for p in kept if p in now)
            return None if same >= 0.9 * len(kept) else "%d of %d halo pixels moved with the map" % (
                same, len(kept))
        prog.wait_for(moved, "z17 panned")
        prog.key("BackSpace")
        prog.key("BackSpace")

        # Past the file's deepest zoom (14) the names are still drawn, at screen size:
        # their halo is as thin as at 17, a few hundred pixels, not blown up 32 times.
        def thin(img):
            n = len(halo(img))
            return None if 100 <= n <= 8000 else "%d halo pixels at 19" % n
        prog.wait_for(thin, "z19")
        r = self.assertClosedCleanly(prog)
        self.assertEqual(r.err, "")


if __name__ == "__main__":
    h.main()
