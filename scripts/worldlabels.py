#!/usr/bin/python3
# The places the world overview names: each country's name and label point from GMT's
# DCW country polygons (its people from scripts/world-countries.txt), and the capitals
# and cities of a million people from scripts/world-places.txt. Owned by this module;
# scripts/mkworld.py writes them into the overview's place layer, and the program places
# their labels at screen size.
"""A country is named at the deepest inland point of its largest piece, so its name sits
well inside it at every zoom; cities at their GeoNames position.
"""

import concurrent.futures
import math
import os

import numpy as np
from PIL import Image, ImageDraw

HERE = os.path.dirname(os.path.abspath(__file__))
DCW_COUNTRIES = "/usr/share/gmt/dcw/dcw-countries.txt"
CITIES = os.path.join(HERE, "world-places.txt")
COUNTRIES = os.path.join(HERE, "world-countries.txt")

TILE = 256
ANCHOR_ZOOM = 4                 # the zoom where a country's label point is found
CHUNK = 40                      # countries asked of one GMT run
WORKERS = 4                     # GMT runs at once


# ---- Countries -------------------------------------------------------------------------
# The names a map shows for the DCW countries whose list name is long or formal.
SHORT_NAMES = {
    "Democratic People's Republic of Korea": "North Korea",
    "Republic of Korea": "South Korea",
    "Democratic Republic of the Congo": "DR Congo",
    "Lao People's Democratic Republic": "Laos",
    "Russian Federation": "Russia",
    "Viet Nam": "Vietnam",
    "Brunei Darussalam": "Brunei",
    "Central African Republic": "Central African Rep.",
    "Bosnia and Herzegovina": "Bosnia and Herz.",
    "Czech Republic": "Czechia",
    "Holy See (Vatican City State)": "Vatican City",
    "Falkland Islands (Malvinas)": "Falkland Islands",
    "Cocos (Keeling) Islands": "Cocos Islands",
    "Saint Martin (French part)": "Saint Martin",
    "Saint Helena, Ascension and Tristan da Cunha": "Saint Helena",
    "South Georgia and the South Sandwich Islands": "South Georgia",
    "United States Minor Outlying Islands": "U.S. Outlying Islands",
    "Heard Island and McDonald Islands": "Heard Island",
    "Bonaire, Sint Eustatius and Saba": "Caribbean Netherlands",
    "Saint Vincent and the Grenadines": "Saint Vincent",
    "British Indian Ocean Territory": "Chagos Islands",
    "French Southern Territories": "French Southern Lands",
}


def country_names():
    """{name as DCW's polygons are headed: country code} from GMT's country list."""
    names = {}
    with open(DCW_COUNTRIES, encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            names[line.split(None, 2)[2].strip()] = line.split(None, 2)[1]
    return names


def unwrap(lons):
    """The longitudes of one piece (an array) in whichever of -180..180 and 0..360 keeps
    it whole (GMT gives some pieces in the one, some in the other; the smaller span wins)."""
    west = (lons + 180.0) % 360.0 - 180.0
    east = lons % 360.0
    return west if np.ptp(west) <= np.ptp(east) else east


def country_pieces(gmt, workdir):
    """{name: [(lons, lats) arrays per outer polygon]} of every DCW country. GMT takes a
    limited number of countries per run: they are asked for CHUNK at a time."""
    codes = sorted(country_names().values())
    chunks = [codes[i:i + CHUNK] for i in range(0, len(codes), CHUNK)]
    with concurrent.futures.ThreadPoolExecutor(WORKERS) as pool:
        texts = list(pool.map(lambda c: gmt(["coast", "-E" + ",".join(c), "-M", "-Dl"], workdir),
                              chunks))
    pieces = {}
    for text in (t.decode() for t in texts):
        for segment in text.split("\n>")[0:]:
            head, _, body = segment.lstrip(">").partition("\n")
            head = head.strip()
            # "-Ph" heads a hole (a country inside another), not land of this one.
            if not body.strip() or head.startswith("-Ph"):
                continue
            xy = np.array(body.split(), dtype=float).reshape(-1, 2)
            if len(xy) > 2:
                name = head.rsplit(" Segment ", 1)[0].strip()
                pieces.setdefault(name, []).append((unwrap(xy[:, 0]), xy[:, 1]))
    return pieces


def country_people():
    """{country code: people of its places} from world-countries.txt."""
    people = {}
    with open(COUNTRIES, encoding="utf-8") as f:
        for line in f:
            if not line.startswith("#"):
                code, n = line.split()
                people[code] = int(n)
    return people


def countries(gmt, workdir):
    """[(name, lon, lat, people)]: each country's name (SHORT_NAMES, else DCW's), label point (the deepest point of its
    largest piece at ANCHOR_ZOOM) and the people of its places (0 when unknown), the
    largest on screen (that piece's area at ANCHOR_ZOOM) first."""
    width = TILE << ANCHOR_ZOOM
    codes, people = country_names(), country_people()
    out = []
    for name, polys in sorted(country_pieces(gmt, workdir).items()):
        best = None
        for lons, lats in polys:
            lat = np.clip(lats, -85.0511, 85.0511)
            xs = (lons + 180.0) * width / 360.0
            ys = (1.0 - np.log(np.tan(np.pi / 4.0 + np.radians(lat) / 2.0)) / np.pi) * width / 2.0
            area = abs(float(np.dot(xs, np.roll(ys, -1)) - np.dot(np.roll(xs, -1), ys))) / 2
            if best is None or area > best[0]:
                best = (area, xs, ys)
        area, xs, ys = best
        px, py = deepest(list(zip(xs.tolist(), ys.tolist())))
        lon = px * 360.0 / width - 180.0
        lat = math.degrees(math.atan(math.sinh(math.pi * (1.0 - 2.0 * py / width))))
        out.append((area, SHORT_NAMES.get(name, name), (lon + 180.0) % 360.0 - 180.0, lat,
                    people.get(codes.get(name), 0)))
    out.sort(key=lambda c: (-c[0], c[1]))
    return [c[1:] for c in out]


def deepest(piece):
    """The pixel centre of the polygon farthest (in 4-neighbour steps) from its edge;
    the centre of its box for a polygon of less than a pixel."""
    xs, ys = [p[0] for p in piece], [p[1] for p in piece]
    x0, y0 = math.floor(min(xs)) - 1, math.floor(min(ys)) - 1
    w, h = math.ceil(max(xs)) - x0 + 2, math.ceil(max(ys)) - y0 + 2
    img = Image.new("1", (w, h), 0)
    ImageDraw.Draw(img).polygon([(x - x0, y - y0) for x, y in piece], fill=1)
    cur = np.asarray(img, dtype=bool)
    if not cur.any():
        return (min(xs) + max(xs)) / 2, (min(ys) + max(ys)) / 2
    while True:
        inner = cur.copy()
        inner[1:, :] &= cur[:-1, :]
        inner[:-1, :] &= cur[1:, :]
        inner[:, 1:] &= cur[:, :-1]
        inner[:, :-1] &= cur[:, 1:]
        if not inner.any():
            break
        cur = inner
    rows, cols = np.nonzero(cur)
    # Of the deepest pixels, the one nearest their middle.
    my, mx = rows.mean(), cols.mean()
    k = int(np.argmin((rows - my) ** 2 + (cols - mx) ** 2))
    return x0 + cols[k] + 0.5, y0 + rows[k] + 0.5


def cities():
    """[(name, lon, lat, capital, people)] from world-places.txt, largest first."""
    rows = []
    with open(CITIES, encoding="utf-8") as f:
        for line in f:
            if line.startswith("#"):
                continue
            name, _, people, lat, lon, capital = line.rstrip("\n").split("\t")
            rows.append((-int(people), name, int(lon) / 1e5, int(lat) / 1e5, capital == "1"))
    rows.sort()
    return [(name, lon, lat, capital, -people) for people, name, lon, lat, capital in rows]
