"""Tiles and frames as the program itself draws them, for the tests that compose the
frames it must show: orvista-tile (tests/tools/tile.cpp, built with the tests) reads one
tile source through the program's own tile path and writes the block of tiles asked for
as a PPM, or starts the program in a folder and writes its first frame. The tool is
$ORVISTA_TILE, else build/tests/orvista-tile of the source tree."""
import io
import os
import shutil
import subprocess
import tempfile

from PIL import Image

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
TILE = 256
SAMPLE = os.path.join(ROOT, "urls.txt")   # the other views' words: the sample's


def tool():
    path = os.environ.get("ORVISTA_TILE") or os.path.join(ROOT, "build", "tests", "orvista-tile")
    if not os.access(path, os.X_OK):
        raise RuntimeError("no orvista-tile at %s: build the tests (scripts/build build "
                           "-DORVISTA_TESTS=ON) or set ORVISTA_TILE" % path)
    return path


def block(word, zoom, col, row, cols=1, rows=1):
    """The cols x rows tiles from (col, row) (rows from the north) at standard zoom `zoom`
    of the source a urls.txt word names ("mbtiles:PATH" with PATH absolute), as an RGB
    image of 256 * cols by 256 * rows: black outside the world and where a tile cannot
    be had."""
    work = tempfile.mkdtemp(prefix="orvista-tiles-")
    try:
        urls = os.path.join(work, "urls.txt")
        with open(SAMPLE) as f:
            words = f.read().split()
        with open(urls, "w") as f:
            f.write("\n".join([word] + words[1:]) + "\n")
        done = subprocess.run([tool(), urls, "0", str(zoom), str(col), str(row), str(cols), str(rows)],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120, check=False)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if done.returncode != 0:
        raise RuntimeError("orvista-tile %s %d %d %d failed: %s" % (word, zoom, col, row,
                                                                  done.stderr.decode().strip()))
    img = Image.open(io.BytesIO(done.stdout)).convert("RGB")
    if img.size != (TILE * cols, TILE * rows):
        raise RuntimeError("orvista-tile gave %dx%d for %dx%d tiles" % (img.size + (cols, rows)))
    return img


def mbtiles_block(path, zoom, col, row, cols=1, rows=1):
    """block() of an MBTiles file."""
    return block("mbtiles:" + os.path.abspath(path), zoom, col, row, cols, rows)


def first_frame(folder):
    """The first frame the program shows when started in folder (a run directory or an
    unpacked package: its urls.txt, data/ and state files), drawn under the dummy driver:
    an RGB image of the screen's size. It runs on a copy, which its start may write to."""
    work = tempfile.mkdtemp(prefix="orvista-frame-")
    try:
        run = os.path.join(work, "run")
        shutil.copytree(folder, run, symlinks=True)
        done = subprocess.run([tool(), "--frame", run], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=120, check=False)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if done.returncode != 0:
        raise RuntimeError("orvista-tile --frame %s failed: %s" % (folder, done.stderr.decode().strip()))
    return Image.open(io.BytesIO(done.stdout)).convert("RGB")
