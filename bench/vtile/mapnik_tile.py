#!/usr/bin/python3
"""The desktop comparison of the vector figures: Debian's mapnik drawing one vector tile
at 256x256, its layers read through GDAL's MVT driver (mapnik's ogr input), every layer
drawn by geometry type (fills, lines, points with their name).

  mapnik_tile.py TILE Z X Y RUNS [OUT.png]
TILE is the body, plain or gzip compressed. Prints the milliseconds per tile (the best
and the median of RUNS), each run a fresh map: the tile read, styled and drawn.
"""
import gzip
import os
import statistics
import sys
import tempfile
import time
import zlib

import mapnik
from osgeo import gdal, ogr

# One style a layer: the text rule names the layer's own name field, which mapnik needs.
STYLE = '''<Style name="%s">
 <Rule><Filter>[mapnik::geometry_type]=polygon</Filter>
  <PolygonSymbolizer fill="#c8d7ab"/><LineSymbolizer stroke="#9aa884" stroke-width="0.5"/></Rule>
 <Rule><Filter>[mapnik::geometry_type]=linestring</Filter>
  <LineSymbolizer stroke="#ffffff" stroke-width="3"/><LineSymbolizer stroke="#888888" stroke-width="1"/></Rule>
 <Rule><Filter>[mapnik::geometry_type]=point</Filter>
  %s</Rule>
</Style>'''
TEXT = '<TextSymbolizer face-name="DejaVu Sans Book" size="10" fill="#333333" halo-radius="1">[%s]</TextSymbolizer>'



def body(path):
    data = open(path, 'rb').read()
    if data[:2] == b'\x1f\x8b':
        return gzip.decompress(data)
    if len(data) > 1 and data[0] & 0x0F == 8 and (data[0] << 8 | data[1]) % 31 == 0:
        return zlib.decompress(data)
    return data


def bounds(z, x, y):
    half = 20037508.342789244
    size = 2 * half / (1 << z)
    return mapnik.Box2d(-half + x * size, half - (y + 1) * size, -half + (x + 1) * size, half - y * size)


def draw(path, names, styles, box, out=None):
    m = mapnik.Map(256, 256)
    mapnik.load_map_from_string(m, styles)
    for name in names:
        layer = mapnik.Layer(name, 'epsg:3857')
        layer.datasource = mapnik.Ogr(file=path, layer=name)
        layer.styles.append(name)
        m.layers.append(layer)
    m.zoom_to_box(box)
    im = mapnik.Image(256, 256)
    mapnik.render(m, im)
    if out:
        im.save(out, 'png')


def main():
    if len(sys.argv) not in (6, 7):
        sys.exit(__doc__)
    src, z, x, y, runs = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
    with tempfile.TemporaryDirectory() as tmp:
        # GDAL reads the tile's place from its path: Z/X/Y.pbf.
        os.makedirs(os.path.join(tmp, str(z), str(x)))
        path = os.path.join(tmp, str(z), str(x), '%d.pbf' % y)
        open(path, 'wb').write(body(src))
        ds = gdal.OpenEx(path)
        names, styles = [], []
        for i in range(ds.GetLayerCount()):
            layer = ds.GetLayer(i)
            fields = [f.GetName() for f in layer.schema]
            label = next((f for f in ('name', 'name:latin', 'name_en') if f in fields), None)
            names.append(layer.GetName())
            styles.append(STYLE % (layer.GetName(), TEXT % label if label else ''))
        ds = None
        styles = '<Map srs="epsg:3857" background-color="#f2efe9">%s</Map>' % ''.join(styles)
        box = bounds(z, x, y)
        draw(path, names, styles, box, sys.argv[6] if len(sys.argv) == 7 else None)  # warm the caches
        times = []
        for _ in range(runs):
            a = time.perf_counter()
            draw(path, names, styles, box)
            times.append((time.perf_counter() - a) * 1e3)
    print('best_ms\t%.2f\nmedian_ms\t%.2f\nlayers\t%d' % (min(times), statistics.median(times), len(names)))


if __name__ == '__main__':
    main()
