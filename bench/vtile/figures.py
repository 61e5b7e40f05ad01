#!/usr/bin/python3
"""The vector figures of scripts/bench: one tile decoded and drawn (bench/vtile/vtile.cpp),
on the test data's densest city tile, on the median tile of that city at street level,
and on the densest tile of the OpenMapTiles schema:

- instructions of the MIPS32r1 build under qemu's user-mode emulator (count.py), the
  program run for 0 and for 2 tiles and the difference halved, so start-up is not
  counted; when the r1 build has made orvista_vtile (scripts/device-build r1);
- wall time on the desktop, one core, beside Debian's mapnik drawing the same tile at
  256x256 through GDAL's MVT driver (mapnik_tile.py), as a ratio.

  figures.py DESKTOP_BUILD R1_BUILD OUT.tsv
writes one row a figure: name, value, reference, ratio, target, command (tab-separated).
"""
import os
import sqlite3
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
import count  # noqa: E402

EMULATOR = ['qemu-mipsel', '-cpu', '4KEcR1']
DESKTOP_RUNS = 50
MAPNIK_RUNS = 10

# The tiles: name, file (or MBTiles file and row), zoom, x, y (from the north), target in
# millions of r1 instructions.
TILES = [
    ('Florence 14/8704/5971 (densest, Protomaps)', 'tests/data/vector/firenze/14/8704/5971.pbf', 14, 8704, 5971, 20),
    ('Florence 14/8707/5972 (median at zoom 14)', 'tests/data/vector/firenze/14/8707/5972.pbf', 14, 8707, 5972, 5),
    ('Monaco 14/8529/5974 (densest, OpenMapTiles)', 'tests/data/mbtiles/monaco_omt.mbtiles', 14, 8529, 5974, 20),
]


def tilefile(src, z, x, y, tmp):
    """The tile's body as a file: the file itself, or its row of an MBTiles file."""
    path = os.path.join(ROOT, src)
    if not path.endswith('.mbtiles'):
        return path
    db = sqlite3.connect('file:%s?mode=ro' % path, uri=True)
    row = db.execute('SELECT tile_data FROM tiles WHERE zoom_level=? AND tile_column=? AND tile_row=?',
                     (z, x, (1 << z) - 1 - y)).fetchone()
    db.close()
    out = os.path.join(tmp, '%d_%d_%d.pbf.gz' % (z, x, y))
    open(out, 'wb').write(row[0])
    return out


def fields(text):
    return dict(line.split('\t', 1) for line in text.strip().splitlines())


def one_core():
    """Pins this process and its children to one of the CPUs it may use."""
    cpus = sorted(os.sched_getaffinity(0))
    os.sched_setaffinity(0, {cpus[-1]})


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    desktop, r1, out = (os.path.abspath(a) for a in sys.argv[1:])
    one_core()
    vtile = os.path.join(desktop, 'orvista_vtile')
    r1vtile = os.path.join(r1, 'orvista_vtile')
    rows = []
    with tempfile.TemporaryDirectory() as tmp:
        for name, src, z, x, y, target in TILES:
            path = tilefile(src, z, x, y, tmp)
            where = [str(z), str(x), str(y)]
            got = fields(subprocess.run([vtile, path, str(DESKTOP_RUNS)] + where, check=True,
                                        capture_output=True, text=True).stdout)
            mode = got['mode']
            if os.path.exists(r1vtile):
                a = count.count(EMULATOR, [r1vtile, path, '0'] + where)
                b = count.count(EMULATOR, [r1vtile, path, '2'] + where)
                rmode = fields(subprocess.run(EMULATOR + [r1vtile, path, '0'] + where, check=True,
                                              capture_output=True, text=True).stdout)['mode']
                rows.append(('vector tile, r1: %s of %s (M instructions)' % (rmode, name), (b - a) / 2e6, '-', '-',
                             '<= %d' % target, 'bench/vtile/count.py qemu-mipsel -cpu 4KEcR1 -- %s TILE 2 %s'
                             % (os.path.relpath(r1vtile, ROOT), ' '.join(where))))
            ref = fields(subprocess.run(['/usr/bin/python3', os.path.join(HERE, 'mapnik_tile.py'), path] + where +
                                        [str(MAPNIK_RUNS)], check=True, capture_output=True, text=True).stdout)
            ms, mapnik = float(got['ms_per_tile']), float(ref['median_ms'])
            rows.append(('vector tile, desktop, one core: %s of %s (ms) / mapnik through GDAL, 256x256' % (mode, name),
                         ms, mapnik, ms / mapnik, '<= 0.1',
                         '%s TILE %d %s; bench/vtile/mapnik_tile.py TILE %s %d'
                         % (os.path.relpath(vtile, ROOT), DESKTOP_RUNS, ' '.join(where), ' '.join(where), MAPNIK_RUNS)))
            rows.append(('vector tile: %s, features / points / bytes as stored' % name,
                         '%s / %s / %s' % (got['features'], got['points'], got['bytes']), '-', '-', '-', '-'))
    with open(out, 'w') as f:
        for row in rows:
            f.write('\t'.join(str(c) for c in row) + '\n')
    for row in rows:
        print('\t'.join(str(c) for c in row))


if __name__ == '__main__':
    main()
