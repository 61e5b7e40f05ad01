#!/usr/bin/env python3
"""Writes a PMTiles v3 archive from an MBTiles file: the project's own small converter,
for its test fixtures (neither Debian nor npm ships a writer).

    scripts/mkpmtiles.py IN.mbtiles OUT.pmtiles [--leaf N] [--no-gzip]

Tiles are taken as stored (rows turned to XYZ by the file's `scheme`, TMS unless it says
`xyz`), ordered by tile id; a run of consecutive tiles with the same bytes is one entry,
and the same bytes elsewhere point at the same data. Directories and metadata are gzip
(with a zero time stamp, so the output is the same bytes each run) unless --no-gzip;
with --leaf N the entries go into leaf directories of N entries each, the root pointing
at them. The metadata JSON holds the file's metadata rows (name, attribution, ...).
"""
import argparse
import gzip
import json
import sqlite3
import struct
import sys

HEADER_BYTES = 127
TYPES = {"pbf": 1, "mvt": 1, "png": 2, "jpg": 3, "jpeg": 3, "webp": 4, "avif": 5}
NONE, GZIP = 1, 2


def tileid(z, x, y):
    """The tile's position: the tiles of the zooms above, then along zoom z's Hilbert curve."""
    acc = ((1 << (2 * z)) - 1) // 3
    n = 1 << z
    d = 0
    s = n >> 1
    while s > 0:
        rx = 1 if x & s else 0
        ry = 1 if y & s else 0
        d += s * s * ((3 * rx) ^ ry)
        if ry == 0:
            if rx == 1:
                x, y = n - 1 - x, n - 1 - y
            x, y = y, x
        s >>= 1
    return acc + d


def varint(v):
    out = bytearray()
    while True:
        b = v & 0x7F
        v >>= 7
        if v:
            out.append(b | 0x80)
        else:
            out.append(b)
            return bytes(out)


def directory(entries):
    """entries: (tileid, offset, length, run) in tile id order."""
    out = bytearray(varint(len(entries)))
    last = 0
    for e in entries:
        out += varint(e[0] - last)
        last = e[0]
    for e in entries:
        out += varint(e[3])
    for e in entries:
        out += varint(e[2])
    for i, e in enumerate(entries):
        after = i > 0 and e[1] == entries[i - 1][1] + entries[i - 1][2]
        out += varint(0 if after else e[1] + 1)
    return bytes(out)


def sniff(data):
    if data.startswith(b"\x89PNG"):
        return 2
    if data.startswith(b"\xff\xd8"):
        return 3
    if data[:4] == b"RIFF" and data[8:12] == b"WEBP":
        return 4
    return 0


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("mbtiles")
    ap.add_argument("pmtiles")
    ap.add_argument("--leaf", type=int, default=0, help="entries per leaf directory (0: a root only)")
    ap.add_argument("--no-gzip", action="store_true", help="directories and metadata uncompressed")
    args = ap.parse_args()

    db = sqlite3.connect("file:%s?mode=ro" % args.mbtiles, uri=True)
    meta = dict(db.execute("SELECT name, value FROM metadata").fetchall())
    xyz = meta.get("scheme", "tms").lower() == "xyz"
    tiles = []
    for z, x, row, data in db.execute("SELECT zoom_level, tile_column, tile_row, tile_data FROM tiles"):
        if data is None or len(data) == 0:
            continue
        y = row if xyz else (1 << z) - 1 - row
        tiles.append((tileid(z, x, y), z, x, y, bytes(data)))
    if not tiles:
        sys.exit("%s: no tiles" % args.mbtiles)
    tiles.sort()

    # Tile data: each distinct content once; runs of the same content one entry.
    data = bytearray()
    where = {}
    entries = []
    for tid, _z, _x, _y, body in tiles:
        if entries and entries[-1][0] + entries[-1][3] == tid and where.get(body) == entries[-1][1]:
            e = entries[-1]
            entries[-1] = (e[0], e[1], e[2], e[3] + 1)
            continue
        if body not in where:
            where[body] = len(data)
            data += body
        entries.append((tid, where[body], len(body), 1))

    pack = (lambda b: b) if args.no_gzip else (lambda b: gzip.compress(b, mtime=0))
    leaves = bytearray()
    if args.leaf > 0:
        root = []
        for i in range(0, len(entries), args.leaf):
            chunk = pack(directory(entries[i:i + args.leaf]))
            root.append((entries[i][0], len(leaves), len(chunk), 0))
            leaves += chunk
        rootbytes = pack(directory(root))
    else:
        rootbytes = pack(directory(entries))
    metabytes = pack(json.dumps(meta, sort_keys=True).encode())

    fmt = meta.get("format", "").lower()
    ttype = TYPES.get(fmt, sniff(tiles[0][4]))
    zooms = [t[1] for t in tiles]
    bounds = [float(v) for v in meta.get("bounds", "-180,-85.05112878,180,85.05112878").split(",")]
    centre = [(bounds[0] + bounds[2]) / 2, (bounds[1] + bounds[3]) / 2]

    rootoff = HEADER_BYTES
    metaoff = rootoff + len(rootbytes)
    leafoff = metaoff + len(metabytes)
    dataoff = leafoff + len(leaves)
    header = b"PMTiles" + bytes([3])
    header += struct.pack("<8Q", rootoff, len(rootbytes), metaoff, len(metabytes), leafoff, len(leaves),
                          dataoff, len(data))
    header += struct.pack("<3Q", len(tiles), len(entries), len(where))
    header += bytes([1, NONE if args.no_gzip else GZIP, NONE, ttype, min(zooms), max(zooms)])
    e7 = lambda v: int(round(v * 10000000))
    header += struct.pack("<4i", e7(bounds[0]), e7(bounds[1]), e7(bounds[2]), e7(bounds[3]))
    header += bytes([min(zooms)]) + struct.pack("<2i", e7(centre[0]), e7(centre[1]))
    assert len(header) == HEADER_BYTES
    with open(args.pmtiles, "wb") as f:
        f.write(header + rootbytes + metabytes + leaves + data)


if __name__ == "__main__":
    main()
