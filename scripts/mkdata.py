#!/usr/bin/python3
# Makes Orvista's artwork: the images and font under data/ and the window icon in src/core/icon.h;
# the world overview map in data/ comes from scripts/mkworld.py, which it runs.
# Owned by this script alone; run it with /usr/bin/python3 (Debian's python3-pil) after changing it.
"""Regenerates, deterministically, every committed artwork file of Orvista.

Needs /usr/bin/python3, PIL and the fonts of Debian's fonts-dejavu-core,
and for the world overview what scripts/mkworld.py needs (numpy, GMT and its
GSHHG shorelines). Usage: scripts/mkdata.py [repository root]
(default: the parent directory of this script).
"""

import math
import os
import random
import shutil
import sys

from PIL import Image, ImageDraw, ImageFont

import mkworld  # the world overview map, scripts/mkworld.py

# ---- Inputs and geometry ----------------------------------------------------
FONT_DIR = "/usr/share/fonts/truetype/dejavu"
FONT_SANS = FONT_DIR + "/DejaVuSans.ttf"
FONT_BOLD = FONT_DIR + "/DejaVuSans-Bold.ttf"
FONT_COPYRIGHT = "/usr/share/doc/fonts-dejavu-core/copyright"

SS = 4                      # supersampling factor for shapes (text is drawn at 1x)

SCREEN_W, SCREEN_H = 320, 240   # pixels, the handheld's screen
TILE = 256                  # pixels, one map tile (na.png)

KB_SIZE = 150               # pixels, whole keyboard image (3 cells, 43 apart, 64 wide)
KB_STEP = 43                # pixels between neighbouring cells
KB_SQUARE = 64              # pixels, one highlight square
KB_DISC = 42                # pixels, diameter of a resting cell (1 px short of touching)
KB_HI_DISC = 62             # pixels, diameter of the highlighted (magnified) cell
KB_OFFSET = 12              # pixels from a resting cell's centre to each character
KB_HI_OFFSET = 19           # pixels from a highlighted cell's centre to each character
KB_FONT = 11                # pixels, character size on a resting cell
KB_HI_FONT = 15             # pixels, character size on a highlighted cell

ICON_SIZE = 48              # pixels, the window icon
ICON_COLOURS = 1028         # colours in the icon's XPM, the first one transparent
ICON_COLOURS_A_LINE = 8     # colour entries written on one line of src/core/icon.h
ICON_CODES = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.+"  # XPM code letters

MARKER_W, MARKER_H = 17, 41  # pixels; drawn centred on its point, so the tip is at (8, 20)

# ---- Colours (R, G, B, A) ---------------------------------------------------
KEY_FILL = (18, 26, 40, 204)        # resting cell
KEY_RIM = (190, 205, 225, 150)      # resting cell outline
HOME_FILL = (44, 38, 36, 214)       # centre cell, marked as the resting position (kind 1)
HOME_RIM = (245, 160, 40, 230)      # its outline
KEY_TEXT = (255, 255, 255, 255)     # resting characters
KEY_TEXT_SYMBOL = (150, 200, 255, 255)  # delete and space symbols
HI_FILL = (255, 246, 226, 255)      # highlighted cell
HI_RIM = (245, 160, 40, 255)        # highlighted cell outline
HI_TEXT = (16, 24, 40, 255)         # highlighted characters
HI_TEXT_SYMBOL = (190, 90, 0, 255)  # highlighted delete and space symbols

# ---- On-screen keyboard character table --------------------------------------
# mode (0 letters, 1 digits and symbols), shift (0, 1), then rows top to bottom,
# three cells per row, each cell's four codes in slot order top, left, bottom, right.
# "\b" is the delete code, "\0" no character ("\0" and a following digit are written
# as two literals so that Python does not read them as one octal escape).
KEY_CHARS = {
    (0, 0): [",abc", ".def", "!ghi", "-jkl", "\bm n", "?opq", "(rst", ":uvw", ")xyz"],
    (0, 1): ["^ABC", "@DEF", "*GHI", "_JKL", "\bM N", "\"OPQ", "=RST", ";UVW", "/XYZ"],
    (1, 0): ["\0\0\0" "1", "\0\0\0" "2", "\0\0\0" "3", "\0\0\0" "4", "\b\0 5",
             "\0\0\0" "6", "\0\0\0" "7", "\0\0\0" "8", "\0\0" "09"],
    (1, 1): ["'(.)", "\"<'>", "-[_]", "!{?}", "\b\0 \0", "+\\=/", ":@;#", "~$`%", "*^|&"],
}

# File name stems by (mode, shift): kind 0, kind 1, kind 2 (highlight sheet).
KEY_FILES = {
    (0, 0): ("keys", "keys_t", "keys_s"),
    (0, 1): ("keys_c", "keys_c_t", "keys_s_c"),
    (1, 0): ("nums", "nums_t", "nums_s"),
    (1, 1): ("nums_c", "nums_c_t", "nums_s_c"),
}

DELETE_GLYPH = "\u232b"     # ERASE TO THE LEFT
SPACE_GLYPH = "\u2423"      # OPEN BOX


# ---- Drawing helpers ----------------------------------------------------------
def font(path, size):
    return ImageFont.truetype(path, size)


def ss_mask(w, h, paint):
    """Coverage mask (mode L, w x h) of shapes painted by paint(draw, k) at k times the size."""
    big = Image.new("L", (w * SS, h * SS), 0)
    paint(ImageDraw.Draw(big), SS)
    return big.resize((w, h), Image.BOX)


def fill(img, mask, rgba, at=(0, 0)):
    """Composites the colour rgba over img wherever mask covers it."""
    r, g, b, a = rgba
    alpha = mask.point(lambda v: v * a // 255)
    layer = Image.new("RGBA", mask.size, (r, g, b, 0))
    layer.putalpha(alpha)
    img.alpha_composite(layer, at)


def text_mask(w, h, text, fnt, centre):
    """Mask (w x h) of text whose ink box is centred on centre, at whole-pixel positions."""
    m = Image.new("L", (w, h), 0)
    left, top, right, bottom = fnt.getbbox(text)
    x = round(centre[0] - (left + right) / 2)
    y = round(centre[1] - (top + bottom) / 2)
    ImageDraw.Draw(m).text((x, y), text, font=fnt, fill=255)
    return m


def draw_text(img, text, fnt, centre, rgba):
    fill(img, text_mask(img.width, img.height, text, fnt, centre), rgba)


def circle(draw, k, cx, cy, r, **kw):
    """Circle of radius r around (cx, cy) in continuous coordinates (pixel i spans i..i+1)."""
    draw.ellipse([(cx - r) * k, (cy - r) * k, (cx + r) * k - 1, (cy + r) * k - 1], **kw)


def pin_outline(cx, tip_y, head_r, length, k):
    """Polygon (at scale k) of a map pin: a round head of radius head_r above a tip."""
    head_cy = tip_y - length + head_r
    pts = []
    # The two tangents from the tip to the head circle meet it at angle a from straight down.
    d = tip_y - head_cy
    a = math.acos(head_r / d)
    steps = 48
    start = math.pi / 2 + a           # angle measured with y downwards
    end = math.pi / 2 - a + 2 * math.pi
    for i in range(steps + 1):
        t = start + (end - start) * i / steps
        pts.append(((cx + head_r * math.cos(t)) * k, (head_cy + head_r * math.sin(t)) * k))
    pts.append((cx * k, tip_y * k))
    return pts, head_cy


# ---- On-screen keyboard ------------------------------------------------------------
def key_glyph(code):
    """What a cell shows for one character code, and whether it is a symbol."""
    if code == "\0":
        return None, False
    if code == "\b":
        return DELETE_GLYPH, True
    if code == " ":
        return SPACE_GLYPH, True
    return code, False


def draw_cell(img, centre, codes, diameter, offset, fnt, fill_rgba, rim_rgba, text_rgba,
              symbol_rgba, rim_width):
    """One keyboard cell: a disc with its four characters at top, left, bottom and right."""
    cx, cy = centre
    r = diameter / 2
    w, h = img.size
    fill(img, ss_mask(w, h, lambda d, k: circle(d, k, cx, cy, r, fill=255)), fill_rgba)
    fill(img, ss_mask(w, h, lambda d, k: circle(d, k, cx, cy, r - 0.5, outline=255,
                                                 width=max(1, round(rim_width * k)))), rim_rgba)
    spots = [(cx, cy - offset), (cx - offset, cy), (cx, cy + offset), (cx + offset, cy)]
    for code, spot in zip(codes, spots):
        glyph, symbol = key_glyph(code)
        if glyph is not None:
            draw_text(img, glyph, fnt, spot, symbol_rgba if symbol else text_rgba)


def cell_centre(col, row):
    return (KB_SQUARE / 2 + KB_STEP * col, KB_SQUARE / 2 + KB_STEP * row)


def keyboard_image(cells, fnt, mark_home):
    """The whole keyboard; mark_home outlines the centre cell, where the stick rests."""
    whole = Image.new("RGBA", (KB_SIZE, KB_SIZE), (0, 0, 0, 0))
    for i, codes in enumerate(cells):
        col, row = i % 3, i // 3
        home = mark_home and (col, row) == (1, 1)
        draw_cell(whole, cell_centre(col, row), codes, KB_DISC, KB_OFFSET, fnt,
                  HOME_FILL if home else KEY_FILL, HOME_RIM if home else KEY_RIM,
                  KEY_TEXT, KEY_TEXT_SYMBOL, 1.0)
    return whole


def make_keyboard(mode, shift):
    """The three images of one layout: kind 0 (centre cell selected: it lies under the
    highlight), kind 1 (an outer cell selected: the centre is marked as the way home)
    and the highlight sheet (kind 2)."""
    cells = KEY_CHARS[(mode, shift)]
    small = font(FONT_BOLD, KB_FONT)
    big = font(FONT_BOLD, KB_HI_FONT)
    sheet = Image.new("RGBA", (3 * KB_SQUARE, 3 * KB_SQUARE), (0, 0, 0, 0))
    for i, codes in enumerate(cells):
        col, row = i % 3, i // 3
        square = Image.new("RGBA", (KB_SQUARE, KB_SQUARE), (0, 0, 0, 0))
        # A soft shadow lifts the magnified cell off its neighbours.
        c = KB_SQUARE / 2
        fill(square, ss_mask(KB_SQUARE, KB_SQUARE,
                             lambda d, k: circle(d, k, c, c + 1, KB_HI_DISC / 2, fill=255)),
             (0, 0, 0, 110))
        draw_cell(square, (c, c), codes, KB_HI_DISC - 2, KB_HI_OFFSET, big,
                  HI_FILL, HI_RIM, HI_TEXT, HI_TEXT_SYMBOL, 2.0)
        sheet.paste(square, (KB_SQUARE * col, KB_SQUARE * row))
    return keyboard_image(cells, small, False), keyboard_image(cells, small, True), sheet


# ---- Menu background -------------------------------------------------------------
def make_logo():
    img = Image.new("RGBA", (SCREEN_W, SCREEN_H), (0, 0, 0, 255))
    px = img.load()
    for yy in range(SCREEN_H):
        t = yy / (SCREEN_H - 1)
        for xx in range(SCREEN_W):
            u = xx / (SCREEN_W - 1)
            px[xx, yy] = (round(12 - 5 * t + 3 * u), round(22 - 9 * t + 2 * u),
                          round(38 - 14 * t + 2 * u), 255)

    # A faint graticule bent like a map projection: meridians fan out from a
    # point far below the screen, parallels are arcs around it.
    def graticule(d, k):
        ox, oy = 200, 760
        for deg in range(-40, 41, 6):
            a = math.radians(deg) / 2.2
            x0, y0 = ox + 560 * math.sin(a), oy - 560 * math.cos(a)
            x1, y1 = ox + 860 * math.sin(a), oy - 860 * math.cos(a)
            d.line([(x0 * k, y0 * k), (x1 * k, y1 * k)], fill=255, width=k)
        for rad in range(580, 861, 36):
            box = [(ox - rad) * k, (oy - rad) * k, (ox + rad) * k, (oy + rad) * k]
            d.arc(box, 240, 300, fill=255, width=k)
    fill(img, ss_mask(SCREEN_W, SCREEN_H, graticule), (70, 110, 160, 34))

    # A few faint contour rings down in the right-hand corner.
    def contours(d, k):
        for i in range(6):
            rx, ry = 30 + 16 * i, 20 + 11 * i
            cx, cy = 300, 236
            d.ellipse([(cx - rx) * k, (cy - ry) * k, (cx + rx) * k, (cy + ry) * k],
                      outline=255, width=k)
    fill(img, ss_mask(SCREEN_W, SCREEN_H, contours), (90, 150, 130, 26))

    # Title band: the name, a pin, a tag line and an accent rule.
    title = font(FONT_BOLD, 30)
    tag = font(FONT_SANS, 10)
    fill(img, ss_mask(SCREEN_W, SCREEN_H, lambda d, k: d.polygon(
        pin_outline(23, 42, 8.5, 30, k)[0], fill=255)), (236, 84, 64, 255))
    fill(img, ss_mask(SCREEN_W, SCREEN_H, lambda d, k: circle(d, k, 23, 20.5, 3.6, fill=255)),
         (12, 22, 38, 255))
    left, top, right, bottom = title.getbbox("Orvista")
    draw_text(img, "Orvista", title, (40 + (right - left) / 2, 25), (255, 255, 255, 255))
    draw_text(img, "tile maps in your pocket", tag,
              (40 + tag.getlength("tile maps in your pocket") / 2, 47), (150, 180, 215, 255))
    fill(img, ss_mask(SCREEN_W, SCREEN_H, lambda d, k: d.rectangle(
        [10 * k, 54 * k, 310 * k, 55 * k - 1], fill=255)), (236, 84, 64, 150))
    return img.convert("RGB")


# ---- Not-available tile ---------------------------------------------------------
def make_na():
    img = Image.new("RGBA", (TILE, TILE), (206, 206, 202, 255))
    d = ImageDraw.Draw(img)
    for p in range(0, TILE, 32):
        d.line([(p, 0), (p, TILE - 1)], fill=(194, 194, 190, 255))
        d.line([(0, p), (TILE - 1, p)], fill=(194, 194, 190, 255))
    # A folded-map symbol with a slash through it.
    def symbol(dr, k):
        pts = [(92, 92), (112, 84), (136, 92), (160, 84), (160, 124), (136, 132), (112, 124),
               (92, 132)]
        dr.polygon([(a * k, b * k) for a, b in pts], outline=255, width=3 * k)
        dr.line([(112 * k, 84 * k), (112 * k, 124 * k)], fill=255, width=2 * k)
        dr.line([(136 * k, 92 * k), (136 * k, 132 * k)], fill=255, width=2 * k)
    fill(img, ss_mask(TILE, TILE, symbol), (150, 150, 146, 255))
    fill(img, ss_mask(TILE, TILE, lambda dr, k: dr.line(
        [(88 * k, 140 * k), (164 * k, 76 * k)], fill=255, width=4 * k)), (170, 80, 70, 255))
    draw_text(img, "not available", font(FONT_SANS, 17), (128, 158), (110, 110, 106, 255))
    return img.convert("RGB")


# ---- Zoom indicator ---------------------------------------------------------------
ZOOM_W, ZOOM_H = 16, 104    # pixels
ZOOM_TICKS = 11             # one tick for every second of the 21 zoom levels


def make_zoom():
    img = Image.new("RGBA", (ZOOM_W, ZOOM_H), (0, 0, 0, 0))
    c = ZOOM_W / 2

    def body(d, k):
        circle(d, k, c, 8, 7.5, fill=255)
        circle(d, k, c, ZOOM_H - 8, 7.5, fill=255)
        d.rounded_rectangle([(c - 3) * k, 18 * k, (c + 3) * k, (ZOOM_H - 18) * k],
                            radius=3 * k, fill=255)
    fill(img, ss_mask(ZOOM_W, ZOOM_H, body), (10, 16, 28, 170))

    def rims(d, k):
        circle(d, k, c, 8, 7, outline=255, width=k)
        circle(d, k, c, ZOOM_H - 8, 7, outline=255, width=k)
    fill(img, ss_mask(ZOOM_W, ZOOM_H, rims), (255, 255, 255, 150))

    def signs(d, k):
        d.rectangle([(c - 4) * k, 7 * k, (c + 4) * k - 1, 9 * k - 1], fill=255)
        d.rectangle([(c - 1) * k, 4 * k, (c + 1) * k - 1, 12 * k - 1], fill=255)
        d.rectangle([(c - 4) * k, (ZOOM_H - 9) * k, (c + 4) * k - 1, (ZOOM_H - 7) * k - 1],
                    fill=255)
    fill(img, ss_mask(ZOOM_W, ZOOM_H, signs), (255, 255, 255, 255))

    d = ImageDraw.Draw(img)
    top, bottom = 22, ZOOM_H - 22   # 6 px between ticks
    for i in range(ZOOM_TICKS):
        yy = round(top + (bottom - top) * i / (ZOOM_TICKS - 1))
        half = 3 if i % 5 == 0 else 2
        d.line([(int(c) - half, yy), (int(c) + half - 1, yy)], fill=(255, 255, 255, 200))
    return img


# ---- Map marker ---------------------------------------------------------------------
def make_marker():
    img = Image.new("RGBA", (MARKER_W, MARKER_H), (0, 0, 0, 0))
    cx, tip = MARKER_W // 2 + 0.5, MARKER_H // 2 + 1
    fill(img, ss_mask(MARKER_W, MARKER_H, lambda d, k: d.ellipse(
        [(cx - 4) * k, (tip - 1.5) * k, (cx + 4) * k, (tip + 1.5) * k], fill=255)), (0, 0, 0, 90))
    outline, head_cy = pin_outline(cx, tip, 7.8, 21, SS)
    fill(img, ss_mask(MARKER_W, MARKER_H, lambda d, k: d.polygon(outline, fill=255)),
         (120, 20, 16, 255))
    inner, _ = pin_outline(cx, tip - 1.6, 6.6, 19.2, SS)
    fill(img, ss_mask(MARKER_W, MARKER_H, lambda d, k: d.polygon(inner, fill=255)),
         (232, 64, 48, 255))
    fill(img, ss_mask(MARKER_W, MARKER_H, lambda d, k: circle(d, k, cx, head_cy, 2.8, fill=255)),
         (255, 255, 255, 255))
    return img


# ---- Window icon ---------------------------------------------------------------------
def icon_picture():
    """The icon in full colour: a small map tile with rounded corners and a red pin."""
    n = ICON_SIZE
    rng = random.Random(2024)
    base = Image.new("RGBA", (n, n), (0, 0, 0, 255))
    px = base.load()
    for yy in range(n):
        for xx in range(n):
            # Sea shading from the corner, with a land mass whose edge is a soft wave.
            u, v = xx / (n - 1), yy / (n - 1)
            land = (u * 0.9 + 0.25 * math.sin(v * 5.0 + 1.0) - v * 0.55) > 0.28
            if land:
                px[xx, yy] = (round(150 + 60 * u - 30 * v + rng.random() * 3),
                              round(196 - 40 * v + 20 * u + rng.random() * 3),
                              round(120 + 30 * v + rng.random() * 3), 255)
            else:
                px[xx, yy] = (round(70 + 60 * u + rng.random() * 3),
                              round(140 + 50 * v + rng.random() * 3),
                              round(200 + 40 * u + rng.random() * 3), 255)
    # Road-like lines across the tile.
    fill(base, ss_mask(n, n, lambda d, k: d.line(
        [(0, 30 * k), (20 * k, 26 * k), (48 * k, 34 * k)], fill=255, width=2 * k)),
        (255, 250, 235, 220))
    fill(base, ss_mask(n, n, lambda d, k: d.line(
        [(14 * k, 0), (18 * k, 20 * k), (12 * k, 48 * k)], fill=255, width=k)),
        (255, 250, 235, 200))
    # Rounded corners; the XPM keeps only whole pixels, so the colours stay unblended.
    img = base.copy()
    img.putalpha(ss_mask(n, n, lambda d, k: d.rounded_rectangle(
        [1 * k, 1 * k, (n - 1) * k - 1, (n - 1) * k - 1], radius=8 * k, fill=255)))
    # Pin with a darker rim, standing on the tile's centre.
    fill(img, ss_mask(n, n, lambda d, k: d.ellipse(
        [17.5 * k, 38 * k, 30.5 * k, 42 * k], fill=255)), (0, 0, 0, 80))
    outline, head_cy = pin_outline(24, 40.5, 11, 33, SS)
    fill(img, ss_mask(n, n, lambda d, k: d.polygon(outline, fill=255)), (120, 20, 16, 255))
    inner, _ = pin_outline(24, 38.5, 9.5, 30.5, SS)
    fill(img, ss_mask(n, n, lambda d, k: d.polygon(inner, fill=255)), (232, 64, 48, 255))
    fill(img, ss_mask(n, n, lambda d, k: circle(d, k, 24, head_cy, 4.2, fill=255)),
         (255, 255, 255, 255))
    return img


def median_cut(pixels, count):
    """Splits the colours of pixels into exactly count boxes; returns one list per box."""
    boxes = [list(pixels)]
    while len(boxes) < count:
        # Split the box with the widest spread of any channel (more pixels break ties).
        best, best_key = None, None
        for i, box in enumerate(boxes):
            if len(set(box)) < 2:
                continue
            spread = max(max(p[c] for p in box) - min(p[c] for p in box) for c in range(3))
            key = (spread, len(box))
            if best_key is None or key > best_key:
                best, best_key = i, key
        if best is None:
            raise SystemExit("icon: not enough distinct colours for %d boxes" % count)
        box = boxes.pop(best)
        ch = max(range(3), key=lambda c: max(p[c] for p in box) - min(p[c] for p in box))
        box.sort(key=lambda p: (p[ch], p))
        values = [p[ch] for p in box]
        mid = len(box) // 2
        # Cut between distinct values so that both halves hold different colours.
        while 0 < mid < len(box) and values[mid] == values[mid - 1]:
            mid += 1
        if mid >= len(box):
            mid = len(box) // 2
            while mid > 0 and values[mid] == values[mid - 1]:
                mid -= 1
        boxes.append(box[:mid])
        boxes.append(box[mid:])
    return boxes


def make_icon_xpm():
    """The icon as XPM lines: 48x48, 1028 colours (the first None), two characters a pixel."""
    img = icon_picture()
    n = ICON_SIZE
    opaque = [(xx, yy) for yy in range(n) for xx in range(n) if img.getpixel((xx, yy))[3] >= 128]
    pixels = [img.getpixel(p)[:3] for p in opaque]
    boxes = median_cut(sorted(set(pixels)), ICON_COLOURS - 1)
    # Each box's mean colour; nudge duplicates apart so every entry is distinct.
    colour_of, palette = {}, []
    taken = set()
    for box in sorted(boxes, key=lambda b: min(b)):
        mean = tuple(round(sum(p[c] for p in box) / len(box)) for c in range(3))
        while mean in taken:
            mean = (mean[0], mean[1], (mean[2] + 1) % 256)
        taken.add(mean)
        for p in box:
            colour_of[p] = len(palette)
        palette.append(mean)
    codes = [a + b for a in ICON_CODES for b in ICON_CODES]
    assert len(codes) >= ICON_COLOURS
    lines = ["%d %d %d 2" % (n, n, ICON_COLOURS), "   c None"]
    for i, (r, g, b) in enumerate(palette):
        lines.append("%s c #%02X%02X%02X" % (codes[i], r, g, b))
    used = set()
    opaque_set = set(opaque)
    for yy in range(n):
        row = []
        for xx in range(n):
            if (xx, yy) in opaque_set:
                idx = colour_of[img.getpixel((xx, yy))[:3]]
                used.add(idx)
                row.append(codes[idx])
            else:
                row.append("  ")
        lines.append("".join(row))
    assert len(palette) == ICON_COLOURS - 1 and len(used) == ICON_COLOURS - 1
    return lines


def write_icon_header(path):
    lines = make_icon_xpm()
    with open(path, "w") as f:
        f.write("// The window icon, made by scripts/mkdata.py; do not edit by hand.\n")
        f.write("#pragma once\n\n")
        f.write("// 48x48 XPM, %d colours (the first transparent), two characters per pixel.\n"
                % ICON_COLOURS)
        f.write("static const char *icon_xpm[] = {\n")
        # The values line, then the colours ICON_COLOURS_A_LINE to a source line, then one
        # line a row of pixels.
        colours = lines[1:1 + ICON_COLOURS]
        f.write('"%s",\n' % lines[0])
        for i in range(0, len(colours), ICON_COLOURS_A_LINE):
            f.write(" ".join('"%s",' % c for c in colours[i:i + ICON_COLOURS_A_LINE]) + "\n")
        for line in lines[1 + ICON_COLOURS:]:
            f.write('"%s",\n' % line)
        f.write("};\n")


# ---- Font and its licence ------------------------------------------------------------
def write_font_licence(path):
    """The DejaVu licence paragraph of Debian's copyright file, as plain text."""
    out, inside = [], False
    with open(FONT_COPYRIGHT) as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("Files:"):
                inside = line.strip() == "Files: *"
                continue
            if not inside:
                continue
            if line.startswith("Copyright:"):
                out.append(line[len("Copyright:"):].strip())
            elif line.startswith("License:"):
                out.append("")
            elif line.startswith(" "):
                body = line[1:].rstrip()
                out.append("" if body == "." else body)
    text = ("DejaVu fonts (data/font.ttf is DejaVuSans.ttf from Debian's fonts-dejavu-core)\n"
            "https://dejavu-fonts.github.io/\n\n" + "\n".join(out).rstrip() + "\n")
    with open(path, "w") as f:
        f.write(text)


# ---- Main -----------------------------------------------------------------------------
def save_png(img, path):
    img.save(path, "PNG", optimize=True)


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(
        os.path.dirname(os.path.abspath(__file__)))
    data = os.path.join(root, "data")
    os.makedirs(data, exist_ok=True)
    save_png(make_logo(), os.path.join(data, "logo.png"))
    save_png(make_na(), os.path.join(data, "na.png"))
    save_png(make_zoom(), os.path.join(data, "zoom.png"))
    save_png(make_marker(), os.path.join(data, "marker.png"))
    for (mode, shift), names in sorted(KEY_FILES.items()):
        for img, name in zip(make_keyboard(mode, shift), names):
            save_png(img, os.path.join(data, name + ".png"))
    shutil.copyfile(FONT_SANS, os.path.join(data, "font.ttf"))
    write_font_licence(os.path.join(data, "font-LICENSE.txt"))
    write_icon_header(os.path.join(root, "src", "core", "icon.h"))
    mkworld.make_world(root)


if __name__ == "__main__":
    main()
