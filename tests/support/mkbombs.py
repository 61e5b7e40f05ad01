#!/usr/bin/python3
"""Writes small tile bodies that cost a decoder far more than a tile should, and a cut
one, into the directory given (default: the current one), for the tests of the check
tile bodies pass before they are decoded. Each is a valid picture (but the cut one):
  jpeg-8000.jpg   an 8x8 baseline JPEG whose frame header says 8000 x 8000 (331 bytes)
  png-1bit.png    a 1-bit greyscale PNG of 16383 x 65535, all black (about 130 KB)
  png-pal.png     a palette PNG of 4000 x 4000, all one colour (about 16 KB)
  jpeg-scans.jpg  a progressive 256 x 256 JPEG whose last scan comes 2,000 times (about 40 KB)
  jpeg-cut.jpg    a 256 x 256 JPEG of noise, cut in the middle of its data (no end marker)
Needs Pillow (python3-pil) for the JPEGs; the PNGs are written with zlib alone."""
import io
import os
import random
import struct
import sys
import zlib

from PIL import Image


def pngfile(width, height, depth, colour, palette=None):
    """A PNG of one flat colour, compressed row by row so no big buffer is held."""
    row = b"\x00" + bytes((width * depth + 7) // 8)
    z = zlib.compressobj(9)
    data = b"".join(z.compress(row) for _ in range(height)) + z.flush()

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, 0))
    if palette:
        out += chunk(b"PLTE", palette)
    return out + chunk(b"IDAT", data) + chunk(b"IEND", b"")


def markers(jpeg):
    """(offset, code) of every marker outside entropy-coded data."""
    found, i = [], 2
    while i < len(jpeg):
        code = jpeg[i + 1]
        found.append((i, code))
        if code == 0xD9:
            break
        length = struct.unpack(">H", jpeg[i + 2:i + 4])[0]
        i += 2 + length
        if code == 0xDA:
            while not (jpeg[i] == 0xFF and jpeg[i + 1] not in (0x00,) and not 0xD0 <= jpeg[i + 1] <= 0xD7):
                i += 1
    return found


def jpegbytes(image, **options):
    buf = io.BytesIO()
    image.save(buf, "JPEG", **options)
    return buf.getvalue()


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "."
    files = {}
    small = bytearray(jpegbytes(Image.new("L", (8, 8), 128), quality=50))
    sof = next(at for at, code in markers(small) if code == 0xC0)
    small[sof + 5:sof + 9] = struct.pack(">HH", 8000, 8000)  # height, width
    files["jpeg-8000.jpg"] = bytes(small)
    files["png-1bit.png"] = pngfile(16383, 65535, 1, 0)
    files["png-pal.png"] = pngfile(4000, 4000, 8, 3, palette=b"\x20\x60\xa0")
    rnd = random.Random(25)
    noise = Image.frombytes("RGB", (256, 256), bytes(rnd.getrandbits(8) for _ in range(256 * 256 * 3)))
    prog = jpegbytes(Image.new("L", (256, 256), 100), quality=60, progressive=True)
    found = markers(prog)
    last_sos = max(at for at, code in found if code == 0xDA)
    eoi = found[-1][0]
    files["jpeg-scans.jpg"] = prog[:eoi] + prog[last_sos:eoi] * 2000 + prog[eoi:]
    whole = jpegbytes(noise, quality=90)
    files["jpeg-cut.jpg"] = whole[:len(whole) // 2]
    for name, body in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(body)


if __name__ == "__main__":
    main()
