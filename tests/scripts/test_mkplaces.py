#!/usr/bin/python3
"""The gazetteer's maker (scripts/mkplaces.py) on small made-up places: which of
GeoNames' other names a place's keys take (Latin-written forms, plain ASCII first, none
that a kept key begins with, within its size's budget), the regions' names as the file
keeps them, and the file's region table and district flags."""
import os
import struct
import sys
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "scripts"))
import mkplaces  # noqa: E402


def place(name, people, **more):
    c = {"name": name, "country": "ZZ", "code": "PPL", "id": 1, "admin": "", "population": people,
         "lat": 0, "lon": 0}
    c.update(more)
    return c


def parse(blob):
    """[(name, keys, region name, kind)] of a gazetteer file, read field by field."""
    magic, version, places, keys, text_size, regions, _ = mkplaces.HEADER.unpack_from(blob)
    assert magic == mkplaces.MAGIC and version == 2
    table = 32 + places * mkplaces.PLACE.size + keys * 4
    text = table + regions * mkplaces.REGION.size
    assert len(blob) == text + text_size
    names = []
    for i in range(regions):
        at, n = mkplaces.REGION.unpack_from(blob, table + mkplaces.REGION.size * i)
        names.append(blob[text + at:text + at + n].decode())
    out = []
    for i in range(places):
        _, _, _, at, nl, kl, _, region, kind = mkplaces.PLACE.unpack_from(blob, 32 + mkplaces.PLACE.size * i)
        out.append((blob[text + at:text + at + nl].decode(), blob[text + at + nl:text + at + nl + kl].decode(),
                    names[region - 1] if region else None, kind))
    return out


class OtherNames(unittest.TestCase):

    def test_names_written_in_latin_letters(self):
        for name, kept in (("Bombay", True), ("Kraków", True), ("Łódź", True), ("Ulaanbaatar", True),
                           ("BOM", False),          # an airport's code
                           ("bei jing", False),     # GeoNames' lower-case romanization
                           ("Бомбей", False), ("北京", False), ("Pékin", True)):
            with self.subTest(name=name):
                self.assertEqual(mkplaces.written_latin(name), kept)

    def test_keys_taken_by_preference_and_budget(self):
        others = {1: ["Peking", "Pekin", "Pékin", "Péking", "Beijing", "Pei-ching", "PEK", "Bac Kinh"]}
        big = place("Beijing", 5000000)
        kept = mkplaces.other_keys(big, others, ["beijing"])
        # "Pekin" is found through "peking"; the accented forms fold to the kept ones.
        self.assertEqual(kept, ["peking", "bac kinh", "pei ching"])
        # A small place's 16 bytes: "peking|" and "bac kinh|" fill them, no more.
        small = place("Beijing", 1000)
        self.assertEqual(mkplaces.other_keys(small, others, ["beijing"]), ["peking", "bac kinh"])
        # A longer form taken later replaces the shorter one it begins with.
        grows = {1: ["Kyiv", "Kyiv", "Kyivv"]}
        self.assertEqual(mkplaces.other_keys(big, grows, ["kiev"]), ["kyivv"])
        self.assertEqual(mkplaces.other_keys(big, {}, ["x"]), [])


class File(unittest.TestCase):

    def test_regions_and_districts_in_the_file(self):
        regions = {"ZZ.1": "Illinois", "ZZ.2": "Provence-Alpes-Côte d'Azur", "ZZ.3": "Москва",
                   "ZZ.4": "A" * 60}
        places = [place("Springfield", 300, admin="1", id=1),
                  place("Nice", 200, admin="2", id=2),
                  place("Arbat", 150, admin="3", id=3, code="PPLX"),
                  place("Longville", 120, admin="4", id=4),
                  place("Nowhere", 100, admin="9", id=5),
                  place("Decatur", 90, admin="1", id=6)]
        got = parse(mkplaces.encode(places, {}, regions))
        self.assertEqual([(n, k.split("|")[0], r, d) for n, k, r, d in got], [
            ("", "Springfield", "Illinois", 0),
            ("", "Nice", "Provence-Alpes-Côte d'Azur", 0),
            ("", "Arbat", "Moskva", 1),          # not Latin-1: its folding
            ("", "Longville", "A" * mkplaces.MAX_REGION, 0),
            ("", "Nowhere", None, 0),            # a code the regions do not know
            ("", "Decatur", "Illinois", 0),
        ])
        # One record for each region named, however many places it has.
        blob = mkplaces.encode(places, {}, regions)
        self.assertEqual(mkplaces.HEADER.unpack_from(blob)[5], 4)


if __name__ == "__main__":
    unittest.main()
