#!/usr/bin/python3
"""The offline search in a real window, with no geocoding service: a name with one match
moves the view to that place's pixel at the zoom of its size; a name with several lists
them largest first (read here from data/places.dat itself), Down moves the cursor and
Left Alt goes to the one chosen, marked until the view moves; a name found nowhere says
so and Return brings the map back as it was. A damaged gazetteer is not read at start; the first search says so once
on standard error and finds nothing, and so does the next, without a word more."""
import os
import struct

import harness as h

START = (1.0, 1.0, 16, 4)
ADDRESS_PROMPT = ["Enter address:"]
PLACES = os.path.join(h.SOURCE_DIR, "data", "places.dat")

# The list screen as the program lays it out.
LIST_HEAD = (8, 60, "Up/Down: choose  B (Alt): go  Start (Return): back")
CURSOR_X, NAME_X, PEOPLE_RIGHT, PEOPLE_GAP = 8, 20, 310, 8
LINES_Y, LINE_STEP, LINES = 76, 13, 12
NONE_LINE = (20, 104, "Not found in the offline places:")
# Zoom levels by population, largest first, as the search picks them.
ZOOMS = ((5000000, 8), (1000000, 7), (200000, 6), (50000, 5), (0, 4))


def read_places():
    """[(name as shown, country, population, lat, lon, keys, region as shown, district)]
    of data/places.dat, in its order (largest first), read independently of the program."""
    with open(PLACES, "rb") as f:
        blob = f.read()
    magic, version, places, keys, text_size, regions = struct.unpack_from("<8sIIIII", blob)
    assert magic == b"ORVPLACE" and version == 2
    table = 32 + places * 24 + keys * 4
    text = table + regions * 8

    def shown(raw, fallback):
        try:
            return raw.decode("utf-8").encode("latin-1").decode("latin-1") if raw else fallback
        except UnicodeEncodeError:
            return fallback

    names = []
    for i in range(regions):
        at, n = struct.unpack_from("<IB3x", blob, table + 8 * i)
        names.append(shown(blob[text + at:text + at + n], ""))
    out = []
    for i in range(places):
        lat, lon, people, at, name_len, keys_len, country, region, kind = struct.unpack_from(
            "<iiIIBB2sHBx", blob, 32 + 24 * i)
        keytext = blob[text + at + name_len:text + at + name_len + keys_len].decode("ascii")
        name = shown(blob[text + at:text + at + name_len], keytext.split("|")[0])
        out.append((name, country.decode(), people, lat / 1e5, lon / 1e5, keytext.lower(),
                    names[region - 1] if region else "", (kind == 1, region, lat, lon)))
    return out


def district_of(d, c):
    """Whether place d is a district of the listed place c: of its country and region,
    within 0.3 degrees on both axes."""
    (dk, dr, dlat, dlon), (ck, cr, clat, clon) = d[7], c[7]
    return (dk and not ck and dr == cr and d[1] == c[1] and abs(dlat - clat) <= 30000 and
            abs(dlon - clon) <= 30000)


def matches(places, typed):
    """The places with a word beginning with typed, largest first, as many as listed,
    without the districts of a place listed before them."""
    found = []
    for p in places:
        words = [w for k in p[5].split("|") for w in
                 (" ".join(k.split()[n:]) for n in range(len(k.split())))]
        if any(w.startswith(typed) for w in words) and not any(district_of(p, c) for c in found):
            found.append(p)
            if len(found) == LINES:
                break
    return found


def place_line(place, width):
    """The list's line for a place within width pixels: name, region and country, the
    region shortened to its first letters and then left out, then the name cut."""
    name, country, region = place[0], place[1], place[6]

    def line(r):
        return "%s%s%s, %s" % (name, ", " if r else "", r, country)

    n = len(region)
    text = line(region)
    while h.textsize(text)[0] > width and n > 0:
        n = n - 1 if n > 3 else 0
        text = line(region[:n] + "..." if n else "")
    if h.textsize(text)[0] <= width:
        return text
    tail = ", " + country
    cut = name
    while cut and h.textsize(cut + "..." + tail)[0] > width:
        cut = cut[:-1]
    return cut + "..." + tail


def zoom_for(people):
    return next(z for least, z in ZOOMS if people >= least)


def view_of(place):
    z = zoom_for(place[2])
    x, y = h.latlon2xy(place[3], place[4], z)
    return x, y, z, 4


def text_problem(img, lines):
    """None when every (x, y, text) is drawn in white over img: the pixels the font
    covers fully are white."""
    px = img.load()
    for x, y, text in lines:
        alpha = h.textalpha(text)
        pa = alpha.load()
        for yy in range(alpha.height):
            for xx in range(alpha.width):
                if pa[xx, yy] == 255 and not h.close(px[x + xx, y + yy], (255, 255, 255),
                                                      h.BLEND_TOLERANCE):
                    return "%r at (%d, %d): pixel (%d, %d) is %s" % (
                        text, x, y, x + xx, y + yy, px[x + xx, y + yy])
    return None


def list_lines(found, chosen):
    lines = [LIST_HEAD, (CURSOR_X, LINES_Y + chosen * LINE_STEP, ">")]
    for n, place in enumerate(found):
        y = LINES_Y + n * LINE_STEP
        shown = "{:,}".format(place[2])
        left = PEOPLE_RIGHT - h.textsize(shown)[0]
        lines += [(NAME_X, y, place_line(place, left - PEOPLE_GAP - NAME_X)), (left, y, shown)]
    return lines


class PlacesTest(h.E2ETest):

    def search(self, prog, under, typed, kept=""):
        """Searches for typed; the entry opens on kept, the text of a search that found
        nothing, which is deleted first."""
        prog.key("Alt_L")
        prompt = h.promptpicture(under, ADDRESS_PROMPT)
        prog.wait_for(lambda img: h.entry_problem(img, prompt, kept, len(kept), (0, 0, (1, 1))),
                      "prompt-" + typed)
        prog.strokes([h.DANZEFF_DELETE] * len(kept) + h.danzeff_strokes(typed))
        prog.wait_for(lambda img: h.entry_problem(img, prompt, typed, len(typed),
                                                  (0, 0, (1, 1))), "typed-" + typed)
        prog.hold("Return")

    def test_one_several_and_no_place_found(self):
        places = read_places()
        run = self.rundir()
        run.write_urls(self.server.base)
        with open(PLACES, "rb") as f:
            run.write("data/places.dat", f.read())
        prog = self.start(run)
        first = prog.wait_map(*START, "first-frame")

        # One place: straight there, Malmo at its pixel.
        malmo = matches(places, "malmo")
        self.assertEqual([p[:2] for p in malmo], [("Malm\xf6", "SE")])
        at = view_of(malmo[0])
        self.search(prog, first, "malmo")
        found = prog.wait_for(lambda img: h.same_picture(img, h.found_frame(*at)), "malmo")

        # Several: the list, Down, Left Alt: the second of them.
        parises = matches(places, "paris")
        self.assertGreater(len(parises), 2)
        self.assertEqual(parises[0][:2], ("Paris", "FR"))
        # The entry screens draw over the map alone (as they do over the GPS marker).
        self.search(prog, h.composedframe(*at), "paris")
        prog.wait_for(lambda img: text_problem(img, list_lines(parises, 0)), "paris-list")
        self.assertIsNone(h.legibility_problem(list_lines(parises, 0)))
        prog.key("Down")
        prog.wait_for(lambda img: text_problem(img, list_lines(parises, 1)), "paris-down")
        prog.key("Alt_L")
        at = view_of(parises[1])
        found = prog.wait_for(lambda img: h.same_picture(img, h.found_frame(*at)),
                              "second-paris")

        # None: it says so, Return brings the map back where it was, the mark of the
        # place found before still on it (the view has not moved).
        self.search(prog, h.composedframe(*at), "xqzzy")
        prog.wait_for(lambda img: text_problem(img, [NONE_LINE, (20, 120, '"xqzzy"')]),
                      "not-found")
        prog.key("Return")
        prog.wait_for(lambda img: h.same_picture(img, h.found_frame(*at)), "view-kept")
        # The next search goes on from the text that found nothing; Select cancels it.
        prog.key("Alt_L")
        prompt = h.promptpicture(h.composedframe(*at), ADDRESS_PROMPT)
        prog.wait_for(lambda img: h.entry_problem(img, prompt, "xqzzy", 5, (0, 0, (1, 1))),
                      "text-kept")
        prog.hold("Escape")
        prog.wait_for(lambda img: h.same_picture(img, h.found_frame(*at)), "cancelled")
        # The first move drops the mark: one step right, the map alone.
        prog.key("Right")
        prog.wait_for(lambda img: h.same_picture(img, h.composedframe(at[0] + 0.5, *at[1:])), "moved")
        self.assertClosedCleanly(prog)

    def test_damaged_gazetteer_read_at_the_first_search_only(self):
        run = self.rundir()
        run.write_urls(self.server.base)
        with open(PLACES, "rb") as f:
            run.write("data/places.dat", f.read()[:-100])     # cut short
        prog = self.start(run)
        first = prog.wait_map(*START, "first-frame")
        self.assertEqual(prog._output(prog.stderr), "", "the gazetteer was read at start")
        for n, (typed, kept) in enumerate((("paris", ""), ("malmo", "paris"))):
            self.search(prog, first, typed, kept)
            prog.wait_for(lambda img: text_problem(img, [NONE_LINE, (20, 120, '"%s"' % typed)]),
                          "not-found-%d" % n)
            said = prog._output(prog.stderr).splitlines()
            self.assertEqual(len(said), 1, said)
            self.assertIn("data/places.dat", said[0])
            self.assertIn("truncated", said[0])
            prog.key("Return")
            prog.wait_map(*START, "view-kept-%d" % n)
        r = prog.close()
        self.assertEqual((r.how, r.status), ("close-request", 0))


if __name__ == "__main__":
    h.main()
